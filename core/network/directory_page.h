#pragma once

#include "core/model/channel_url.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// One Channel listed by the public directory.
struct ChannelDirectoryItem {
    QUuid id;
    std::optional<QUuid> publisherId;
    QString name;
    QString ownerHandle;
    std::optional<QString> summary;
    QString category;
    // A path on the directory's origin, under "/published/@".
    QString manifestPath;

    // The address the Channel is added from: `manifestPath` on `origin`. Throws URLError badURL
    // for a path outside "/published/@", one with a scheme, host, query or fragment, one with a
    // ".." segment (percent-encoded dots included), or one that leaves the origin's host or port;
    // and the URL policy's ChannelContractError::unsafeURL for an address it refuses.
    ChannelURL manifestURL(const ChannelURL& origin) const;

    // Texts compare under canonical equivalence.
    friend bool operator==(const ChannelDirectoryItem& a, const ChannelDirectoryItem& b);
};

// One page of the public directory.
struct ChannelDirectoryPage {
    // A page never lists more Channels than this.
    static constexpr qsizetype maximumChannels = 100;

    QList<ChannelDirectoryItem> channels;
    // The category names the directory offers, as it sends them.
    QList<QString> categories;
    // Links to the following and preceding pages, as written in the page.
    std::optional<QString> next;
    std::optional<QString> previous;

    // Reads a directory response body whose links and manifest paths are on `origin`. A page
    // comes back only when every rule holds: at most 100 Channels, no id twice (URLError
    // cannotParseResponse), every manifestURL and both links resolving (their errors). A body
    // that is not JSON or not of the page's shape throws JSONDecodingError.
    static ChannelDirectoryPage decode(const QByteArray& data, const ChannelURL& origin);

    // The address of a page link: "/api/directory?" and a query, resolved on `origin`. Throws
    // URLError badURL for any other form, a fragment, or an address off the origin's scheme,
    // host or port; and the URL policy's ChannelContractError::unsafeURL.
    static ChannelURL resolveLink(const QString& link, const ChannelURL& origin);

    friend bool operator==(const ChannelDirectoryPage& a, const ChannelDirectoryPage& b);
};

} // namespace orrisweave
