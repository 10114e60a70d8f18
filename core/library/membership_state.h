#pragma once

#include "core/model/keyed_value.h"
#include "core/model/keyed_value_forms.h"
#include "core/network/channel_membership.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace orrisweave {

// The sync engine's bookkeeping for the membership records of one cloud account. Empty when
// made with no arguments: no account, no engine state, no system fields.
struct ChannelMembershipSyncMetadata {
    // The cloud account the records belong to; none until the first account is seen.
    std::optional<QString> accountID;
    // The sync engine's serialized state, restored when sync starts.
    std::optional<QByteArray> engineState;
    // Per Channel, the archived system fields of its cloud record, sent with its next upload.
    std::map<QUuid, QByteArray> systemFields;

    // "accountID" and "engineState" when present, "systemFields" always (a UUID-keyed map).
    KeyedValue encode() const;
    // "systemFields" is required; the other two may be missing.
    static ChannelMembershipSyncMetadata decode(const KeyedReader& reader);

    friend bool operator==(const ChannelMembershipSyncMetadata&,
                           const ChannelMembershipSyncMetadata&) = default;
};

// Every membership record of the current cloud account, with what is still to be sent, the
// sidebar order of the followed Channels and the sync bookkeeping. Empty when made with no
// arguments.
struct ChannelMembershipState {
    // Followed Channels and removal markers; at most one per Channel id.
    std::vector<ChannelMembership> records;
    // Ids whose current record the cloud has not confirmed yet.
    std::set<QUuid> pending;
    // The followed Channels' ids in sidebar order, each once; never a removed record's id.
    std::vector<QUuid> order;
    ChannelMembershipSyncMetadata metadata;

    // The first record with the id; null when there is none.
    const ChannelMembership* record(const QUuid& id) const;

    // "records", "pending" (an array), "order" and "metadata", all always written and required.
    KeyedValue encode() const;
    static ChannelMembershipState decode(const KeyedReader& reader);

    friend bool operator==(const ChannelMembershipState&, const ChannelMembershipState&) = default;
};

} // namespace orrisweave
