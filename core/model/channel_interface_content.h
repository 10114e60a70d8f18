#pragma once

#include "core/model/channel_snapshot.h"

#include <QByteArray>
#include <QUuid>
#include <map>

namespace orrisweave {

// View id to the 32-byte SHA-256 digest of what that view shows.
using ChannelInterfaceFingerprints = std::map<QUuid, QByteArray>;

// One fingerprint per interface of a validated snapshot, so that the sidebar can mark a view as
// updated while its content differs from what the user last opened. A fingerprint covers the
// view's name, kind, Downloads bindings and Map opening region, and everything its start
// collection reaches: nested collections, records and the object types of those records, each in
// its canonical encoded form. Equal content always gives equal bytes; any change a reader of the
// view could see gives different ones.
class ChannelInterfaceContent final {
public:
    ChannelInterfaceContent() = delete;

    // Views without a start collection and unsupported views get none. Each object type, record
    // and collection is encoded and hashed at most once per call, however many views share it;
    // no recursion. A snapshot that breaks the validator's guarantees (a missing start collection,
    // collection, record or object type, or a cycle) is refused with the validator's
    // ChannelContractError; JSONEncodingError passes through. Pure; any thread.
    static ChannelInterfaceFingerprints viewFingerprints(const ChannelSnapshot& snapshot);
};

} // namespace orrisweave
