#pragma once

#include "core/model/channel_url.h"

#include <QString>
#include <QStringView>
#include <QUuid>
#include <QtGlobal>

namespace orrisweave {

// That the user follows a Channel (or, as a removal marker, no longer does); the unit that is
// kept in step across the user's computers. A higher version wins a merge.
struct ChannelMembership {
    // The largest valid version: one below the largest 64-bit value.
    static constexpr qint64 maximumVersion = 9'223'372'036'854'775'806;
    // Display names hold 1 to this many bytes in UTF-8.
    static constexpr qsizetype maximumDisplayNameBytes = 4096;

    // The Channel's id.
    QUuid id;
    ChannelURL installURL;
    // The name shown while no content is installed.
    QString displayName;
    bool isRemoved = false;
    qint64 version = 0;
    // The change that produced this version.
    QUuid mutationID;

    // Throws the address policy's ChannelContractError for `installURL`, then
    // ChannelInstallationError::invalidStorage("invalid Channel membership") for a version
    // outside 0...maximumVersion, or a display name of 0 or more than 4096 UTF-8 bytes or
    // holding what the storage file cannot (a NUL character or an unpaired surrogate).
    void validate() const;

    // Whether this record wins a merge over `other` (meant for two records of one Channel; the
    // id takes no part). The first difference decides: the higher version; a removal marker
    // over a follow; the greater mutation id text; the greater address text; the greater display
    // name. Texts are ordered by Unicode scalar values after canonical composition; identical
    // records supersede neither way.
    bool supersedes(const ChannelMembership& other) const;

    // The display name to store for a Channel name: the name unchanged (not trimmed) when its
    // UTF-8 form has 1 to 4096 bytes, else "Channel".
    static QString normalizedDisplayName(const QString& name);
    // Whether `name` has 1 to 4096 bytes in UTF-8.
    static bool isValidDisplayName(QStringView name);

    // Every field equal; display names under canonical equivalence.
    friend bool operator==(const ChannelMembership& a, const ChannelMembership& b);
};

} // namespace orrisweave
