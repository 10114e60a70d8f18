/*
 * Checks that finding views, collections, records and object types by id gives the same answers
 * from a plain snapshot and from an index built over it. A helper appends entries with repeated
 * ids to a ready-made snapshot, and the tests compare addresses rather than contents, so a match
 * on the wrong duplicate cannot pass. The direct lookups are pinned down by hand, and the index is
 * then held to them over a sweep of ids.
 */
#include "core/model/channel_snapshot.h"
#include "core/model/channel_snapshot_index.h"
#include "tests/support/channel_model_builders.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace model_test;

// A snapshot whose lists repeat ids, so that "first match wins" is visible.
ChannelSnapshot snapshotWithDuplicates() {
    ChannelSnapshot result = snapshot();
    ChannelView repeatedView = browseView(10, 31);
    repeatedView.name = u"Repeated"_s;
    result.views.push_back(repeatedView);
    // Same id as the first object type but version 2, which makes it an identity of its own:
    // unlike the other additions it must be found, not hidden.
    ChannelObjectType repeatedType = objectType(20, 2);
    repeatedType.name = u"Repeated"_s;
    result.objectTypes.push_back(repeatedType);
    ChannelRecord repeatedRecord = record(40, 20);
    repeatedRecord.slug = u"repeated"_s;
    result.records.push_back(repeatedRecord);
    ChannelCollection repeatedCollection = collection(31, {});
    repeatedCollection.name = u"Repeated"_s;
    result.collections.push_back(repeatedCollection);
    return result;
}

TEST(ChannelSnapshotLookupTest, FirstMatchWinsAndAbsentIdsMatchNothing) {
    const ChannelSnapshot s = snapshotWithDuplicates();
    EXPECT_EQ(s.viewWithID(std::nullopt), nullptr);
    EXPECT_EQ(s.collectionWithID(std::nullopt), nullptr);

    ASSERT_NE(s.viewWithID(uuid(10)), nullptr);
    EXPECT_EQ(s.viewWithID(uuid(10)), &s.views[0]);
    EXPECT_EQ(s.viewWithID(uuid(11)), &s.views[1]);
    EXPECT_EQ(s.collectionWithID(uuid(31)), &s.collections[1]);
    EXPECT_EQ(s.recordWithID(uuid(40)), &s.records[0]);
    EXPECT_EQ(s.objectTypeWithIdentity(uuid(20), 1), &s.objectTypes[0]);
    EXPECT_EQ(s.objectTypeWithIdentity(uuid(20), 2), &s.objectTypes[1]);

    EXPECT_EQ(s.objectTypeWithIdentity(uuid(20), 3), nullptr); // known id, unknown version
    EXPECT_EQ(s.objectTypeWithIdentity(uuid(21), 1), nullptr);
    EXPECT_EQ(s.viewWithID(uuid(30)), nullptr); // a collection's id is no view's
    EXPECT_EQ(s.recordWithID(uuid(41)), nullptr);
    EXPECT_EQ(s.collectionWithID(uuid(10)), nullptr);
}

TEST(ChannelSnapshotIndexTest, AgreesWithTheLookups) {
    const auto s = std::make_shared<const ChannelSnapshot>(snapshotWithDuplicates());
    const ChannelSnapshotIndex index(s);
    // The index must refer to the object it was given, not to a copy, or the pointer comparisons
    // below would fail even for right answers.
    EXPECT_EQ(&index.snapshot(), s.get());

    // Every id the snapshot uses anywhere, plus some it does not.
    std::vector<std::optional<QUuid>> ids = {std::nullopt};
    for (uint n = 0; n <= 60; ++n) {
        ids.emplace_back(uuid(n));
    }
    for (const auto& id : ids) {
        SCOPED_TRACE(id ? id->toString().toStdString() : "absent");
        EXPECT_EQ(index.viewWithID(id), s->viewWithID(id));
        EXPECT_EQ(index.collectionWithID(id), s->collectionWithID(id));
        // Reading an empty optional is undefined, and these two index lookups are given a plain
        // id, so the absent case stops here.
        if (id) {
            EXPECT_EQ(index.recordWithID(*id), s->recordWithID(*id));
            // The range goes past versions 1 and 2, which id 20 has, on both sides, so near misses
            // are compared too.
            for (std::int64_t version = -1; version <= 3; ++version) {
                EXPECT_EQ(index.objectTypeWithIdentity(*id, version),
                          s->objectTypeWithIdentity(*id, version));
            }
        }
    }
    EXPECT_EQ(index.viewPosition(uuid(10)), 0u);
    EXPECT_EQ(index.collectionPosition(uuid(31)), 1u);
    EXPECT_EQ(index.objectTypePosition(uuid(20), 2), 1u);
    EXPECT_EQ(index.recordPosition(uuid(41)), std::nullopt);
}

TEST(ChannelSnapshotIndexTest, AnIndexOverABorrowedSnapshotAnswersTheSame) {
    // Declared before the index and so destroyed after it; the pointers the index returns lead
    // into this object.
    const ChannelSnapshot s = snapshotWithDuplicates();
    const ChannelSnapshotIndex index(s);
    EXPECT_EQ(index.viewWithID(uuid(10)), &s.views[0]);
    EXPECT_EQ(index.recordWithID(uuid(40)), &s.records[0]);
    EXPECT_EQ(index.objectTypeWithIdentity(uuid(20), 2), &s.objectTypes[1]);
}

} // namespace
} // namespace orrisweave
