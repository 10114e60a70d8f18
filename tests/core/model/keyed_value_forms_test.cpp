/*
 * Checks the stored forms of UUIDs, addresses, key-value lists and optional entries, and the
 * errors that reading them raises. The keyed functions turn a value into a KeyedValue, and
 * KeyedReader turns it back while carrying the path of keys and indexes it has followed. That path
 * starts with whatever the caller passes in, and a failed read reports it in a KeyedDecodingError,
 * so the tests compare whole errors and not just their type.
 */
#include "core/model/keyed_value_forms.h"

#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

const QUuid iD = QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);

TEST(KeyedValueFormsTest, UUIDsAreUpperCaseTextAndReadInEitherCase) {
    EXPECT_EQ(keyedUUID(iD), KeyedValue::string(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s));
    const KeyedValue lower = KeyedValue::string(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    EXPECT_EQ(KeyedReader(lower).uuid(), iD);
    // QUuid itself can parse the braced form, so refusing it is a rule of the reader, which takes
    // the bare text only.
    const KeyedValue braced = KeyedValue::string(u"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"_s);
    EXPECT_THROW(KeyedReader(braced).uuid(), KeyedDecodingError);
}

TEST(KeyedValueFormsTest, URLsAreOneEntryDictionariesHoldingTheExactText) {
    const ChannelURL url = *ChannelURL::parse(u"HTTPS://Example.com/a%20b?q#f"_s);
    const KeyedValue form = keyedURL(url);
    EXPECT_EQ(form,
              KeyedValue::dictionary({{u"relative"_s, KeyedValue::string(url.absoluteString())}}));
    EXPECT_EQ(KeyedReader(form).url(), url);

    // The host opens a bracket for an IPv6 address and never closes it, so the text cannot be
    // parsed as an address.
    const KeyedValue broken =
        KeyedValue::dictionary({{u"relative"_s, KeyedValue::string(u"http://[::1"_s)}});
    try {
        KeyedReader(broken, {u"installURL"_s}).url();
        ADD_FAILURE() << "read a broken address";
    } catch (const KeyedDecodingError& error) {
        // The path ends at the entry that holds the address; the inner key, relative, is not added
        // to it.
        EXPECT_EQ(error, KeyedDecodingError(KeyedDecodingError::Kind::dataCorrupted,
                                            {u"installURL"_s}, u"Invalid URL string."_s));
    }
}

TEST(KeyedValueFormsTest, AnErrorNamesEveryKeyAndIndexFromTheTop) {
    KeyedValue record;
    record.set(u"name"_s, KeyedValue::integer(7));
    KeyedValue root;
    root.set(u"channels"_s, KeyedValue::array({KeyedValue::dictionary(), record}));
    const KeyedReader reader(root, {u"archive"_s, u"file"_s});
    // The starting path is archive, file; the key adds channels and the second array element adds
    // Index 1, which makes the four parts of itemPath.
    const KeyedReader item = reader.required(u"channels").array()[1];
    struct Case {
        const char* name;
        std::function<void()> read;
        KeyedDecodingError expected;
    };
    const QStringList itemPath{u"archive"_s, u"file"_s, u"channels"_s, u"Index 1"_s};
    // A value of the wrong kind is reported at its own path, with name at the end. A missing key
    // is reported at the path of the dictionary that lacks it, and only the message names the key.
    // An optional entry that exists is held to its kind like a required one.
    const Case cases[] = {
        {"a value of another kind", [&] { item.required(u"name").string(); },
         KeyedDecodingError(KeyedDecodingError::Kind::typeMismatch,
                            itemPath + QStringList{u"name"_s},
                            u"Expected to decode a string but found an integer instead."_s)},
        {"a missing key", [&] { item.required(u"url"); },
         KeyedDecodingError(KeyedDecodingError::Kind::keyNotFound, itemPath,
                            u"No value associated with key \"url\"."_s)},
        {"an optional key read as another kind", [&] { item.optional(u"name")->boolean(); },
         KeyedDecodingError(KeyedDecodingError::Kind::typeMismatch,
                            itemPath + QStringList{u"name"_s},
                            u"Expected to decode a boolean but found an integer instead."_s)},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.name << ": read without an error";
        } catch (const KeyedDecodingError& error) {
            EXPECT_EQ(error, c.expected)
                << c.name << ": " << error.codingPath().join(u'/').toStdString();
        }
    }
    EXPECT_EQ(item.codingPath(), itemPath);
    EXPECT_EQ(KeyedReader(root).codingPath(), QStringList());
}

TEST(KeyedValueFormsTest, KeyValuePairsAndOptionals) {
    const KeyedValue pairs = KeyedValue::array(
        {keyedUUID(iD), KeyedValue::integer(1), keyedUUID(QUuid()), KeyedValue::integer(2)});
    const auto read = KeyedReader(pairs).keyValuePairs();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first.uuid(), iD);
    EXPECT_EQ(read[1].second.integer(), 2);
    // The pairs lie flat in one array as key, value, key, value. The value of the second pair is
    // therefore element 2 * 1 + 1 = 3, and the path gives that position, not the number of the
    // pair.
    EXPECT_EQ(read[1].second.codingPath(), QStringList{u"Index 3"_s});

    // A key without a value after it makes the list unreadable; it is not dropped.
    const KeyedValue odd = KeyedValue::array({keyedUUID(iD)});
    EXPECT_THROW(KeyedReader(odd).keyValuePairs(), KeyedDecodingError);

    KeyedValue dictionary = KeyedValue::dictionary();
    // An empty optional adds no entry at all, not even a null one, which the comparison with a
    // one-entry dictionary confirms.
    setIfPresent(dictionary, u"absent"_s, std::optional<QUuid>(), keyedUUID);
    setIfPresent(dictionary, u"present"_s, std::optional<QUuid>(iD), keyedUUID);
    EXPECT_EQ(dictionary, KeyedValue::dictionary({{u"present"_s, keyedUUID(iD)}}));
    EXPECT_EQ(KeyedReader(dictionary).optionalUUID(u"present"), iD);
    EXPECT_EQ(KeyedReader(dictionary).optionalUUID(u"absent"), std::nullopt);
    // A real number may be stored as a whole number.
    EXPECT_EQ(KeyedReader(KeyedValue::integer(3)).real(), 3.0);
}

} // namespace
} // namespace orrisweave
