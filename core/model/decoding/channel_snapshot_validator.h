#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/client_limits.h"
#include "core/model/uuid_hash_table.h"

#include <QString>
#include <QStringView>
#include <QUuid>
#include <array>
#include <cstdint>
#include <vector>

namespace orrisweave {

// The last stage of reading a manifest: what no reader of single keys can see. Limits over whole
// lists, identities unique across the Channel, references between views, object types, records
// and collections, the shape of the collection graph, the interface contracts of the reading
// model and the rules that depend on the schema version.
//
// The rules run in one fixed order and the first that fails is thrown as ChannelContractError;
// that order decides which message a manifest breaking several rules receives. Messages are fixed
// phrases without a JSON path. Pure: nothing is kept between calls and the snapshot is never
// changed, so any thread may call.
class ChannelSnapshotValidator final {
public:
    ChannelSnapshotValidator() = delete;

    // Each id with its position in the list it came from.
    using IdentitySet = UUIDHashTable<std::uint32_t>;

    // Owner handles that a Channel Home may not use (compared exactly).
    static const std::array<QString, 9>& reservedOwnerHandles();

    // Accepts the snapshot or throws the first broken rule. Collection depth is measured from the
    // collections that no placement nests, in document order, so it is the length of the longest
    // chain of nested collections; a chain longer than limits.maximumCollectionDepth is refused
    // with resourceLimitExceeded("collection depth exceeds <limit>"). No walk recurses.
    static void validateSnapshot(const ChannelSnapshot& snapshot,
                                 const ChannelClientLimits& limits);

    // resourceLimitExceeded("<name> count exceeds <limit>") when count is above limit.
    static void checkCount(std::int64_t count, std::int64_t limit, QStringView name);
    // invalidManifest("<name> must not be blank") when the text is blank.
    static void requireNonBlank(QStringView text, QStringView name);
    // The ids as a set, each with its position in `ids`; invalidManifest("<name> identities must
    // be unique") when one repeats.
    static IdentitySet requireUniqueIdentities(const std::vector<QUuid>& ids, QStringView name);
};

} // namespace orrisweave
