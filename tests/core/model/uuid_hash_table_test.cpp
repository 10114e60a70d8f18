#include "core/model/uuid_hash_table.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

// Ids whose parts cancel out under an XOR fold: the kind a publisher could pick to collide.
QUuid foldedID(uint n) {
    return QUuid(n, 0, 0x4000, 0x80, 0, 0, 0, static_cast<uchar>(n >> 24),
                 static_cast<uchar>(n >> 16), static_cast<uchar>(n >> 8), static_cast<uchar>(n));
}

TEST(UUIDHashTableTest, KeepsTheFirstValueOfEachIdAcrossGrowth) {
    UUIDHashTable<int> table; // starts small and grows many times
    constexpr int count = 50'000;
    for (int i = 0; i < count; ++i) {
        const auto [value, added] = table.tryEmplace(foldedID(static_cast<uint>(i)), i);
        ASSERT_TRUE(added);
        ASSERT_EQ(*value, i);
    }
    const auto [kept, added] = table.tryEmplace(foldedID(7), -1);
    EXPECT_FALSE(added);
    EXPECT_EQ(*kept, 7);
    EXPECT_EQ(table.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i += 997) {
        const int* found = table.find(foldedID(static_cast<uint>(i)));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, i);
    }
    EXPECT_EQ(table.find(foldedID(count)), nullptr);
}

TEST(UUIDHashTableTest, TreatsTheNullIdLikeAnyOther) {
    UUIDHashSet set(4);
    EXPECT_FALSE(set.contains(QUuid()));
    EXPECT_TRUE(set.insert(QUuid()));
    EXPECT_FALSE(set.insert(QUuid()));
    EXPECT_TRUE(set.contains(QUuid()));
    EXPECT_FALSE(set.contains(foldedID(1)));
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
} // namespace orrisweave
