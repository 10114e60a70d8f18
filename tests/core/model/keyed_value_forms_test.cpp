#include "core/model/keyed_value_forms.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

const QUuid kID = QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);

TEST(KeyedValueFormsTest, UUIDsAreUpperCaseTextAndReadInEitherCase) {
    EXPECT_EQ(keyedUUID(kID), KeyedValue::string(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s));
    const KeyedValue lower = KeyedValue::string(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    EXPECT_EQ(KeyedReader(lower).uuid(), kID);
    const KeyedValue braced = KeyedValue::string(u"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"_s);
    EXPECT_THROW(KeyedReader(braced).uuid(), KeyedDecodingError);
}

TEST(KeyedValueFormsTest, URLsAreOneEntryDictionariesHoldingTheExactText) {
    const ChannelURL url = *ChannelURL::parse(u"HTTPS://Example.com/a%20b?q#f"_s);
    const KeyedValue form = keyedURL(url);
    EXPECT_EQ(form,
              KeyedValue::dictionary({{u"relative"_s, KeyedValue::string(url.absoluteString())}}));
    EXPECT_EQ(KeyedReader(form).url(), url);

    const KeyedValue broken =
        KeyedValue::dictionary({{u"relative"_s, KeyedValue::string(u"http://[::1"_s)}});
    try {
        KeyedReader(broken, {u"installURL"_s}).url();
        ADD_FAILURE() << "read a broken address";
    } catch (const KeyedDecodingError& error) {
        EXPECT_EQ(error, KeyedDecodingError(KeyedDecodingError::Kind::dataCorrupted,
                                            {u"installURL"_s}, u"Invalid URL string."_s));
    }
}

TEST(KeyedValueFormsTest, KeyValuePairsAndOptionals) {
    const KeyedValue pairs = KeyedValue::array(
        {keyedUUID(kID), KeyedValue::integer(1), keyedUUID(QUuid()), KeyedValue::integer(2)});
    const auto read = KeyedReader(pairs).keyValuePairs();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first.uuid(), kID);
    EXPECT_EQ(read[1].second.integer(), 2);
    EXPECT_EQ(read[1].second.codingPath(), QStringList{u"Index 3"_s});

    const KeyedValue odd = KeyedValue::array({keyedUUID(kID)});
    EXPECT_THROW(KeyedReader(odd).keyValuePairs(), KeyedDecodingError);

    KeyedValue dictionary = KeyedValue::dictionary();
    setIfPresent(dictionary, u"absent"_s, std::optional<QUuid>(), keyedUUID);
    setIfPresent(dictionary, u"present"_s, std::optional<QUuid>(kID), keyedUUID);
    EXPECT_EQ(dictionary, KeyedValue::dictionary({{u"present"_s, keyedUUID(kID)}}));
    EXPECT_EQ(KeyedReader(dictionary).optionalUUID(u"present"), kID);
    EXPECT_EQ(KeyedReader(dictionary).optionalUUID(u"absent"), std::nullopt);
    // A real number may be stored as a whole number.
    EXPECT_EQ(KeyedReader(KeyedValue::integer(3)).real(), 3.0);
}

} // namespace
} // namespace orrisweave
