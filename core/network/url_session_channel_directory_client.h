#pragma once

#include "core/model/channel_url.h"
#include "core/network/directory_client.h"
#include "core/network/transfer_configuration.h"

#include <QByteArray>

namespace orrisweave {

// How long a directory transfer may wait for data, and take in all.
struct DirectoryTransferTimeouts {
    double inactivitySeconds = 20;
    double totalSeconds = 30;
};

// The directory transport over HTTPS. Each page is one GET of its own (no cache, no cookies, no
// credentials) that follows no redirect, reads only a 200 answer of type "application/json", and
// takes at most 1 MiB of body; a transfer gives up after 20 s without data or 30 s in all. One
// client serves any number of requests at once: they share nothing but constants.
//
// Threads: call search and load on the application's main thread, whose event loop runs the
// transfer and decodes the page; the network library reads the socket on a thread of its own,
// and nothing of ours runs there. Cancel a load on the main thread. Lifetime: each load copies
// the origin, configuration and timeouts before its first suspension, so the client may be
// destroyed while loads run; each transfer ends with its load.
class URLSessionChannelDirectoryClient final : public ChannelDirectoryClient {
public:
    // The longest body accepted, announced or streamed.
    static constexpr qint64 maximumBodyBytes = 1'048'576;
    // Queries are cut to this many user-perceived characters.
    static constexpr qsizetype maximumQueryCharacters = 120;
    using Timeouts = DirectoryTransferTimeouts;

    // `origin` is the directory service's "https" scheme, host and optional port. Only tests
    // shorten the timeouts.
    URLSessionChannelDirectoryClient(ChannelURL origin, ChannelTransferConfiguration configuration,
                                     Timeouts timeouts = {});

    ChannelURL origin() const override { return origin_; }

    // Throws the URL policy's ChannelContractError for an origin it refuses, before anything is
    // sent; URLError badServerResponse for a status other than 200 (redirects included) or a
    // media type other than "application/json"; URLError dataLengthExceedsMaximum for a body
    // over 1 MiB; the transfer's errors; and ChannelDirectoryPage::decode's.
    QCoro::Task<ChannelDirectoryPage> search(QString query, std::optional<QString> category,
                                             TaskCancellationHandle cancellation) override;
    // Throws ChannelDirectoryPage::resolveLink's errors before anything is sent, then as search.
    QCoro::Task<ChannelDirectoryPage> load(QString link,
                                           TaskCancellationHandle cancellation) override;

    // The first page's address: "/api/directory" on the origin with the query items "q" (the
    // query's first 120 characters) and "category" (when given), every byte outside RFC 3986's
    // unreserved set percent-encoded, so "+", "&", "=" and "#" travel as data.
    ChannelURL searchURL(const QString& query, const std::optional<QString>& category) const;

    const ChannelTransferConfiguration& configuration() const { return configuration_; }

private:
    QCoro::Task<ChannelDirectoryPage> fetchDirectoryPage(ChannelURL url,
                                                         TaskCancellationHandle cancellation);

    ChannelURL origin_;
    ChannelTransferConfiguration configuration_;
    Timeouts timeouts_;
};

} // namespace orrisweave
