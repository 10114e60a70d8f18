/*
 * Checks that decodeDataDictionary turns a keyed dictionary into a map of byte arrays in which the
 * first of equal keys wins, and that an entry of another type is reported with its path.
 */
#include "core/library/stored_forms.h"
#include "core/model/keyed_value_forms.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(StoredFormsTest, ReadsADataDictionaryEntryByEntryWithTheFirstOfEqualKeys) {
    // Enough entries that looking each key up again (quadratic) would not finish.
    constexpr int accounts = 200'000;
    KeyedValue::Dictionary entries;
    entries.reserve(accounts + 2);
    for (int index = 0; index < accounts; ++index) {
        entries.emplace_back(u"account-"_s + QString::number(index),
                             KeyedValue::data(QByteArray::number(index)));
    }
    // The loop has already stored this key with the bytes "7", so the later entry must be dropped:
    // 200,000 accounts and the empty key leave 200,001 entries.
    entries.emplace_back(u"account-7"_s, KeyedValue::data("later"));
    entries.emplace_back(u""_s, KeyedValue::data({}));
    const KeyedValue dictionary = KeyedValue::dictionary(std::move(entries));

    const std::map<QString, QByteArray> map =
        decodeDataDictionary(KeyedReader(dictionary, {u"accountArchives"_s}));

    EXPECT_EQ(map.size(), std::size_t(accounts + 1));
    EXPECT_EQ(map.at(u"account-7"_s), QByteArray("7"));
    EXPECT_EQ(map.at(u"account-199999"_s), QByteArray("199999"));
    // A null QString compares equal to an empty one, so this finds the entry stored under u"".
    EXPECT_EQ(map.at(QString()), QByteArray());
}

TEST(StoredFormsTest, NamesTheEntryOfADataDictionaryThatHoldsNoData) {
    KeyedValue dictionary = KeyedValue::dictionary();
    dictionary.set(u"good"_s, KeyedValue::data("bytes"));
    dictionary.set(u"bad"_s, KeyedValue::string(u"text"_s));

    try {
        decodeDataDictionary(KeyedReader(dictionary, {u"accountArchives"_s}));
        // Reached only when nothing is thrown; without it a decoder that accepts the text would
        // pass.
        ADD_FAILURE() << "read a text as data";
    } catch (const KeyedDecodingError& error) {
        EXPECT_EQ(error.kind(), KeyedDecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.codingPath(), (QStringList{u"accountArchives"_s, u"bad"_s}));
    }
}

} // namespace
} // namespace orrisweave
