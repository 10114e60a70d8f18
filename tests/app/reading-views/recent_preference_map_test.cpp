/*
 * Checks a map of settings values that keeps only the most recently written entries. A write
 * returns the resulting map and also stores the key order in a second setting, which decides what
 * is dropped once the capacity is passed. Several maps can work on one settings file, so the tests
 * also write through separate stores and put unexpected data under the key.
 */
#include "app/reading-views/recent_preference_map.h"
#include "tests/app/reading-views/article_reader_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Only a double passes; an integer or a text such as "12" is refused.
bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::Double;
}

class RecentPreferenceMapTest : public ::testing::Test {
protected:
    // A store of its own on the same file, as another reader (or another process) has.
    std::shared_ptr<QSettings> anotherStore() const {
        return reading_views_test::testPreferences(folder);
    }
    RecentPreferenceMap map(std::shared_ptr<QSettings> settings, qsizetype capacity = 3) const {
        return RecentPreferenceMap(std::move(settings), u"Offsets"_s, capacity, isNumber);
    }

    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings = reading_views_test::testPreferences(folder);
};

TEST_F(RecentPreferenceMapTest, KeepsTheNewestEntriesWithinItsCapacity) {
    const RecentPreferenceMap offsets = map(settings);
    offsets.write(u"a"_s, 1.0);
    offsets.write(u"b"_s, 2.0);
    offsets.write(u"c"_s, 3.0);
    // Writing "a" again makes it the newest, so "b" is the oldest when "d" comes.
    offsets.write(u"a"_s, 4.0);
    const QVariantMap stored = offsets.write(u"d"_s, 5.0);
    const QVariantMap expected{{u"a"_s, 4.0}, {u"c"_s, 3.0}, {u"d"_s, 5.0}};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(offsets.read(), expected);
    // The order runs from oldest to newest. Rewriting "a" turns a, b, c into b, c, a; adding "d"
    // makes four entries, one over the capacity of 3, so "b" leaves.
    EXPECT_EQ(settings->value(u"OffsetsRecency"_s).toStringList(),
              (QStringList{u"c"_s, u"a"_s, u"d"_s}));
}

TEST_F(RecentPreferenceMapTest, KeepsWhatAnotherOwnerWroteMeanwhile) {
    const RecentPreferenceMap mine = map(settings, 1000);
    const RecentPreferenceMap theirs = map(anotherStore(), 1000);
    mine.write(u"first"_s, 1.0);
    theirs.write(u"second"_s, 2.0);
    // This write has to take in what the other store saved. Working from its own earlier map alone
    // would lose "second".
    mine.write(u"third"_s, 3.0);
    const QVariantMap expected{{u"first"_s, 1.0}, {u"second"_s, 2.0}, {u"third"_s, 3.0}};
    EXPECT_EQ(map(anotherStore(), 1000).read(), expected);
}

TEST_F(RecentPreferenceMapTest, DropsValuesOfTheWrongKindAndCountsUnorderedEntriesOldest) {
    settings->setValue(u"Offsets"_s,
                       QVariantMap{{u"old"_s, 1.0}, {u"text"_s, u"12"_s}, {u"older"_s, 2.0}});
    const RecentPreferenceMap offsets = map(settings, 2);
    EXPECT_EQ(offsets.read(), (QVariantMap{{u"old"_s, 1.0}, {u"older"_s, 2.0}}));
    // Neither old entry has a recorded position, so both count as older than "new". With room for
    // two, "old" is the one that goes.
    EXPECT_EQ(offsets.write(u"new"_s, 3.0), (QVariantMap{{u"older"_s, 2.0}, {u"new"_s, 3.0}}));

    settings->setValue(u"Offsets"_s, u"not a dictionary"_s);
    // A value that is not a map reads as empty, and the next write replaces it.
    EXPECT_TRUE(offsets.read().isEmpty());
    EXPECT_EQ(offsets.write(u"only"_s, 4.0), (QVariantMap{{u"only"_s, 4.0}}));
}

} // namespace
} // namespace orrisweave
