/*
 * Checks that the sync engine state keeps pending changes in the order they first came and without
 * repeats, both when decoding its JSON and when adding to a live state. The first test feeds in
 * serialized text and encodes the result again; the second watches the change handler as well as
 * the list.
 */
#include "app/management/sync/sync_engine_state.h"

#include <QString>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(SyncEngineStateTest, DecodesManyPendingChangesOnceEachInFirstOrder) {
    // Enough entries that comparing each with every earlier one (quadratic) would not finish.
    constexpr int zones = 100'000;
    QByteArray json = R"({"format":"orrisweave.sync.engineState.1","pendingZoneSaves":[)";
    // Both rounds write z0 to z99999, so the array has 200,000 entries, half of them repeats; the
    // very first alone goes in without a leading comma.
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index < zones; ++index) {
            json += (round + index == 0 ? "\"z" : ",\"z") + QByteArray::number(index) + '"';
        }
    }
    // One record name in two zones is two changes; the same pair again is none.
    json += R"(],"pendingRecordSaves":[{"zoneName":"a","recordName":"r"},)"
            R"({"zoneName":"b","recordName":"r"},{"zoneName":"a","recordName":"r"}],"zones":{}})";

    const SyncEngineState state = SyncEngineState::decode(SyncEngineStateSerialization(json));

    ASSERT_EQ(state.pendingDatabaseChanges().size(), std::size_t(zones));
    EXPECT_EQ(state.pendingDatabaseChanges().front().zoneID.zoneName, u"z0"_s);
    EXPECT_EQ(state.pendingDatabaseChanges().back().zoneID.zoneName,
              u"z"_s + QString::number(zones - 1));
    EXPECT_EQ(state.pendingRecordZoneChanges(),
              (std::vector<SyncPendingRecordSave>{{SyncRecordID{u"r"_s, SyncZoneID{u"a"_s}}},
                                                  {SyncRecordID{u"r"_s, SyncZoneID{u"b"_s}}}}));
    EXPECT_EQ(SyncEngineState::decode(state.serialization()).pendingDatabaseChanges(),
              state.pendingDatabaseChanges());
}

TEST(SyncEngineStateTest, AddingKeepsThePlaceOfAChangeThatIsPendingAlready) {
    SyncEngineState state;
    int changes = 0;
    state.setChangeHandler([&] { ++changes; });
    const SyncPendingZoneSave a{SyncZoneID{u"a"_s}};
    const SyncPendingZoneSave b{SyncZoneID{u"b"_s}};

    state.addPendingDatabaseChanges({a, b, a});
    state.addPendingDatabaseChanges({b, a});

    EXPECT_EQ(state.pendingDatabaseChanges(), (std::vector{a, b}));
    // The second call brings nothing new, so the handler runs for the first call alone, and once
    // rather than per entry.
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace orrisweave
