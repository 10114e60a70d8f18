/*
 * Pins down the texts, the equality and the stored values of ChannelInstallationError. Errors are
 * built through the named factory functions, and tables list the expected result for each. The
 * first test covers the user-visible message, the second compares pairs, and the third reads back
 * what the factories were given. Other tests compare whole errors, so they depend on the equality
 * checked here.
 */
#include "core/network/installation_error.h"

#include <QString>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Two different IDs are enough to tell equal from unequal values and to notice when two arguments
// change places.
const QUuid first(u"6E1A4B52-8C3D-4F6A-9B2E-1D0C7F5A3E21"_s);
const QUuid second(u"0C1F83A6-55B1-4F02-9E1A-4A2D3F8B9C10"_s);

TEST(ChannelInstallationErrorTest, DescribesEveryCase) {
    struct Case {
        ChannelInstallationError error;
        QString message;
    };
    // The texts are compared in full, so a change of wording in the implementation has to be
    // repeated here.
    const Case cases[] = {
        {ChannelInstallationError::httpStatus(503),
         u"The Channel server returned HTTP 503. Check the address and try again."_s},
        {ChannelInstallationError::identityChanged(first, second),
         u"This address now returns a different Channel. The existing installation was kept. "
         u"Ask the publisher for the correct address."_s},
        {ChannelInstallationError::invalidStorage(u"invalid refresh schedule"_s),
         u"Saved Channels could not be restored: invalid refresh schedule. The saved file has "
         u"been kept."_s},
        {ChannelInstallationError::notInstalled(first), u"This Channel is no longer installed."_s},
        {ChannelInstallationError::contentUnavailable(first),
         u"Channel content hasn\u2019t downloaded on this device yet."_s},
        {ChannelInstallationError::storageProhibited(),
         u"This Channel server prohibits saving its response. The previous saved content was "
         u"kept."_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        // what() must hold the same text as UTF-8. The contentUnavailable row tests this with its
        // curly apostrophe, which takes three bytes. The temporary byte array lives until the end
        // of the comparison.
        EXPECT_STREQ(c.error.what(), c.message.toUtf8().constData());
        // None of these errors offers a separate suggestion; advice such as trying again is part
        // of the message itself.
        EXPECT_FALSE(c.error.recoverySuggestion().has_value());
    }
}

TEST(ChannelInstallationErrorTest, EqualsOnlyTheSameCaseWithEqualPayloads) {
    struct Case {
        ChannelInstallationError a;
        ChannelInstallationError b;
        bool equal;
    };
    // The unequal rows differ in one respect each: the value, the order of the two IDs, or the
    // case with the same ID. Comparing just the IDs would wrongly accept notInstalled and
    // contentUnavailable as equal.
    const Case cases[] = {
        {ChannelInstallationError::httpStatus(304), ChannelInstallationError::httpStatus(304),
         true},
        {ChannelInstallationError::httpStatus(304), ChannelInstallationError::httpStatus(404),
         false},
        {ChannelInstallationError::identityChanged(first, second),
         ChannelInstallationError::identityChanged(first, second), true},
        {ChannelInstallationError::identityChanged(first, second),
         ChannelInstallationError::identityChanged(second, first), false},
        {ChannelInstallationError::notInstalled(first),
         ChannelInstallationError::contentUnavailable(first), false},
        {ChannelInstallationError::notInstalled(first),
         ChannelInstallationError::notInstalled(second), false},
        {ChannelInstallationError::invalidStorage(u"a"_s),
         ChannelInstallationError::invalidStorage(u"b"_s), false},
        {ChannelInstallationError::storageProhibited(),
         ChannelInstallationError::storageProhibited(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.what() << " / " << c.b.what();
    }
}

TEST(ChannelInstallationErrorTest, KeepsItsPayloads) {
    const ChannelInstallationError changed =
        ChannelInstallationError::identityChanged(first, second);
    EXPECT_EQ(changed.errorCase(), ChannelInstallationError::Case::identityChanged);
    // The first argument of identityChanged is the ID that was expected and the second is the one
    // that was received. Swapping them would leave the message unchanged, so the accessors are
    // checked here.
    EXPECT_EQ(changed.channelID(), first);
    EXPECT_EQ(changed.actualChannelID(), second);
    EXPECT_EQ(ChannelInstallationError::httpStatus(418).statusCode(), 418);
    EXPECT_EQ(ChannelInstallationError::invalidStorage(u"why"_s).reason(), u"why"_s);
}

} // namespace
} // namespace orrisweave
