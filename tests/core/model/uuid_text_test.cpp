#include "core/model/uuid_text.h"

#include <gtest/gtest.h>
#include <unordered_map>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(UUIDTextTest, ParsesOnlyTheCanonicalForm) {
    const QUuid expected(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    const std::pair<QString, bool> cases[] = {
        {u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s, true},
        {u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s, true},
        {u"E621e1f8-C36c-495A-93fc-0C247A3E6e5F"_s, true},
        {u"{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"_s, false},
        {u"e621e1f8-c36c-495a-93fc-0c247a3e6e5"_s, false},
        {u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f0"_s, false},
        {u"e621e1f8-c36c-495a-93fc-0c247a3e6e5g"_s, false},
        {u"e621e1f8c36c-495a-93fc-0c247a3e6e5f0"_s, false},
        {u"e621e1f8-c36c-495a-93fc0-c247a3e6e5f"_s, false},
        {u"e621e1f8_c36c_495a_93fc_0c247a3e6e5f"_s, false},
        {u" e621e1f8-c36c-495a-93fc-0c247a3e6e5"_s, false},
        {u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f "_s, false},
        {u"e621e1f8c36c495a93fc0c247a3e6e5f"_s, false},
        {u"e621e1f8-c36c-495a-93fc-0c247a3e6e5\uff10"_s, false},
        {u""_s, false},
    };
    for (const auto& [text, valid] : cases) {
        const std::optional<QUuid> parsed = parseUUIDText(text);
        EXPECT_EQ(parsed.has_value(), valid) << text.toStdString();
        if (valid && parsed) {
            EXPECT_EQ(*parsed, expected);
        }
        EXPECT_EQ(parseUUIDText(QByteArrayView(text.toUtf8())), parsed) << text.toStdString();
    }
    EXPECT_EQ(parseUUIDText(u"00000000-0000-0000-0000-000000000000"), QUuid());
}

TEST(UUIDTextTest, WritesCanonicalTextInEitherCase) {
    const QString lower = u"0a1b2c3d-4e5f-6a7b-8c9d-aebfc0d1e2f3"_s;
    const std::optional<QUuid> uuid = parseUUIDText(lower);
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(upperCaseUUIDText(*uuid), u"0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3"_s);
    EXPECT_EQ(lowerCaseUUIDText(*uuid), lower);
    EXPECT_EQ(parseUUIDText(upperCaseUUIDText(*uuid)), uuid);

    const QUuid random = QUuid::createUuid();
    EXPECT_EQ(parseUUIDText(upperCaseUUIDText(random)), random);
    EXPECT_EQ(upperCaseUUIDText(random).size(), 36);
}

TEST(UUIDTextTest, ServesAsAnUnorderedMapKey) {
    std::unordered_map<QUuid, int, UUIDHash> counts;
    const QUuid a = *parseUUIDText(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const QUuid b = *parseUUIDText(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ++counts[a];
    ++counts[b];
    ++counts[QUuid::createUuid()];
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[a], 2);
}

// Identifiers whose first group repeats their last eight digits cancel out in a hash that folds
// the parts with XOR; a publisher could list thousands of them to make every table quadratic.
TEST(UUIDTextTest, HashKeepsChosenIdentifiersApart) {
    std::unordered_set<std::size_t> hashes;
    constexpr int count = 1000;
    for (int i = 0; i < count; ++i) {
        const QString group = u"%1"_s.arg(i * 7919 + 1, 8, 16, QLatin1Char('0'));
        const QString text = group + u"-0000-4000-8000-0000" + group;
        const QUuid id = *parseUUIDText(text);
        hashes.insert(UUIDHash{}(id));
    }
    EXPECT_GE(hashes.size(), static_cast<std::size_t>(count - 2));
}

} // namespace
} // namespace orrisweave
