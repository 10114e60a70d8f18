#include "core/model/contract_error.h"
#include "core/network/channel_membership.h"
#include "core/network/installation_error.h"

#include <QString>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

const QUuid channelID(u"6E1A4B52-8C3D-4F6A-9B2E-1D0C7F5A3E21"_s);
const QUuid lowMutation(u"0C1F83A6-55B1-4F02-9E1A-4A2D3F8B9C10"_s);
const QUuid highMutation(u"F0000000-55B1-4F02-9E1A-4A2D3F8B9C10"_s);

ChannelMembership membership(qint64 version = 1, bool isRemoved = false,
                             QUuid mutationID = lowMutation, QString displayName = u"News"_s,
                             const QString& address = u"https://news.example.com/channel"_s) {
    return {channelID, *ChannelURL::parse(address), std::move(displayName), isRemoved, version,
            mutationID};
}

// The error a record's validation throws, as its description; none when it passes.
std::optional<QString> validationFailure(const ChannelMembership& record) {
    try {
        record.validate();
    } catch (const DescribedError& error) {
        return error.errorDescription();
    }
    return std::nullopt;
}

const QString invalidMembership =
    ChannelInstallationError::invalidStorage(u"invalid Channel membership"_s).errorDescription();

TEST(ChannelMembershipTest, ValidatesVersionRangeAndDisplayNameBytes) {
    const QString threeByteCharacters(1366, QChar(u'€')); // 4,098 bytes
    struct Case {
        const char* name;
        ChannelMembership record;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"version 0", membership(0), std::nullopt},
        {"largest version", membership(ChannelMembership::maximumVersion), std::nullopt},
        {"largest 64-bit value", membership(ChannelMembership::maximumVersion + 1),
         invalidMembership},
        {"negative version", membership(-1), invalidMembership},
        {"4096 ASCII bytes", membership(1, false, lowMutation, QString(4096, u'a')), std::nullopt},
        {"4097 ASCII bytes", membership(1, false, lowMutation, QString(4097, u'a')),
         invalidMembership},
        {"4098 bytes in 1366 characters", membership(1, false, lowMutation, threeByteCharacters),
         invalidMembership},
        {"empty name", membership(1, false, lowMutation, {}), invalidMembership},
        // The storage file cannot hold these.
        {"a NUL character", membership(1, false, lowMutation, u"a"_s + QChar(u'\0') + u"b"_s),
         invalidMembership},
        {"an unpaired surrogate", membership(1, false, lowMutation, u"a"_s + QChar(0xDC00)),
         invalidMembership},
        {"a surrogate pair", membership(1, false, lowMutation, u"a 😀"_s), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validationFailure(c.record), c.failure) << c.name;
    }
}

TEST(ChannelMembershipTest, TheAddressPolicyFailsFirstWithItsOwnError) {
    const char* addresses[] = {
        "https://news.example.com/channel#top",
        "https://reader@news.example.com/channel",
        "https://reader:secret@news.example.com/channel",
        "http://news.example.com/channel",
    };
    for (const char* address : addresses) {
        const ChannelMembership record =
            membership(-1, false, lowMutation, {}, QString::fromLatin1(address));
        EXPECT_EQ(validationFailure(record),
                  ChannelContractError::unsafeURL(QString::fromLatin1(address)).errorDescription())
            << address;
    }
}

TEST(ChannelMembershipTest, NormalizesOnlyEmptyAndOverlongNames) {
    EXPECT_EQ(ChannelMembership::normalizedDisplayName({}), u"Channel"_s);
    EXPECT_EQ(ChannelMembership::normalizedDisplayName(QString(4097, u'a')), u"Channel"_s);
    EXPECT_EQ(ChannelMembership::normalizedDisplayName(u"  "_s), u"  "_s);
    EXPECT_EQ(ChannelMembership::normalizedDisplayName(QString(4096, u'a')), QString(4096, u'a'));
    EXPECT_EQ(ChannelMembership::normalizedDisplayName(QString(1365, QChar(u'€'))),
              QString(1365, QChar(u'€')));
}

TEST(ChannelMembershipTest, TheFirstDifferenceDecidesWhichRecordWins) {
    struct Case {
        const char* name;
        ChannelMembership winner;
        ChannelMembership loser;
    };
    const Case cases[] = {
        {"higher version over a removal", membership(5, false), membership(4, true)},
        {"removal at equal versions, whatever the mutation ids", membership(4, true, lowMutation),
         membership(4, false, highMutation)},
        {"greater mutation id text", membership(4, false, highMutation),
         membership(4, false, lowMutation)},
        {"greater address text", membership(4, false, lowMutation, u"a"_s, u"https://b.example/"_s),
         membership(4, false, lowMutation, u"z"_s, u"https://a.example/"_s)},
        {"greater display name", membership(4, false, lowMutation, u"b"_s),
         membership(4, false, lowMutation, u"a"_s)},
        {"display names by scalar value, not UTF-16 unit",
         membership(4, false, lowMutation, u"\U0001F600"_s),
         membership(4, false, lowMutation, u"\uFF21"_s)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.winner.supersedes(c.loser)) << c.name;
        EXPECT_FALSE(c.loser.supersedes(c.winner)) << c.name;
    }
    EXPECT_FALSE(membership().supersedes(membership()));
}

TEST(ChannelMembershipTest, CanonicallyEquivalentNamesAreEqualAndSupersedeNeitherWay) {
    const ChannelMembership composed = membership(3, false, lowMutation, u"Caf\u00E9"_s);
    const ChannelMembership decomposed = membership(3, false, lowMutation, u"Cafe\u0301"_s);

    EXPECT_EQ(composed, decomposed);
    EXPECT_FALSE(composed.supersedes(decomposed));
    EXPECT_FALSE(decomposed.supersedes(composed));
    EXPECT_NE(composed, membership(3, false, lowMutation, u"Cafe"_s));
}

} // namespace
} // namespace orrisweave
