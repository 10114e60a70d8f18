/*
 * Checks how ChannelLink::parse sorts texts. Each text comes back as the plain launch link, as a
 * link carrying a decoded Channel address, or as an InvalidChannelLink exception. Each test takes
 * one of these outcomes and runs it over its own table, so a change to the accepted grammar shows
 * up as a row that has to move from one table to another.
 */
#include "app/management/channel_link.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(ChannelLinkTest, LaunchLinksWithOrWithoutSlashes) {
    // Zero to three slashes after the colon give the same link, and the scheme is matched without
    // regard to case.
    for (const QString& text : {u"orrisweave://"_s, u"orrisweave:"_s, u"orrisweave:/"_s,
                                u"orrisweave:///"_s, u"ORRISWEAVE://"_s}) {
        EXPECT_EQ(ChannelLink::parse(text), ChannelLink::launch()) << text.toStdString();
    }
}

TEST(ChannelLinkTest, ChannelLinksCarryTheDecodedAddress) {
    const struct {
        QString link;
        QString address;
    } cases[] = {
        {u"orrisweave://channel?url=https%3A%2F%2Fexample.com%2Fc.json"_s,
         u"https://example.com/c.json"_s},
        {u"ORRISWEAVE://CHANNEL?url=https%3A%2F%2Fexample.com%2Fc.json"_s,
         u"https://example.com/c.json"_s},
        {u"orrisweave://channel/?url=https%3A%2F%2Fexample.com"_s, u"https://example.com"_s},
        // A port or a query of the carried address's own is fine.
        {u"orrisweave://channel?url=https%3A%2F%2Fexample.com%3A8443%2Fc%3Fv%3D2"_s,
         u"https://example.com:8443/c?v=2"_s},
        {u"orrisweave://channel?url=HTTPS%3A%2F%2Fexample.com"_s, u"HTTPS://example.com"_s},
    };
    for (const auto& c : cases) {
        const ChannelLink link = ChannelLink::parse(c.link);
        // The next line dereferences the optional, so a missing address has to end the test here.
        ASSERT_TRUE(link.channelURL().has_value()) << c.link.toStdString();
        EXPECT_EQ(link.channelURL()->absoluteString(), c.address) << c.link.toStdString();
        EXPECT_FALSE(link.isLaunch());
    }
}

TEST(ChannelLinkTest, EveryOtherLinkIsRefusedWithTheSameError) {
    // The rows each break one rule or more: another scheme or host, a path beyond a single slash,
    // a key not spelled exactly url, a second query item (even an empty one after &), a missing or
    // empty value, a carried address that is not HTTPS or has a user or fragment, or a port, user
    // or fragment on the link itself.
    const QString refused[] = {
        u""_s,
        u"https://example.com"_s,
        u"orrisweave://channel/x?url=https%3A%2F%2Fexample.com"_s,
        u"orrisweave://channel?URL=https%3A%2F%2Fexample.com"_s,
        u"orrisweave://channel?url=https%3A%2F%2Fa.example&url=https%3A%2F%2Fb.example"_s,
        u"orrisweave://channel?url=https%3A%2F%2Fa.example&x=1"_s,
        u"orrisweave://channel?url=x&"_s,
        u"orrisweave://channel?url="_s,
        u"orrisweave://channel?url"_s,
        u"orrisweave://channel"_s,
        u"orrisweave://channel/"_s,
        u"orrisweave://channel?"_s,
        // An empty query is a query: with no host it is no launch link either.
        u"orrisweave://?"_s,
        u"orrisweave://?url=https%3A%2F%2Fexample.com"_s,
        u"orrisweave://other?url=https%3A%2F%2Fexample.com"_s,
        u"orrisweave://channel?url=http%3A%2F%2Fexample.com"_s,
        u"orrisweave://channel?url=https%3A%2F%2Fuser%40example.com"_s,
        u"orrisweave://channel?url=https%3A%2F%2Fuser%3Apw%40example.com"_s,
        u"orrisweave://channel?url=https%3A%2F%2Fexample.com%23top"_s,
        u"orrisweave://channel:1?url=https%3A%2F%2Fexample.com"_s,
        u"orrisweave://me@channel?url=https%3A%2F%2Fexample.com"_s,
        u"orrisweave://channel?url=https%3A%2F%2Fexample.com#x"_s,
        u"orrisweave://#x"_s,
        u"orrisweave:?x"_s,
    };
    for (const QString& text : refused) {
        EXPECT_THROW(ChannelLink::parse(text), InvalidChannelLink) << text.toStdString();
    }
    // The error is built without the refused text, so one pair of messages serves every refusal.
    const InvalidChannelLink error;
    EXPECT_EQ(error.errorDescription(), u"This Orrisweave link could not be opened."_s);
    EXPECT_EQ(error.recoverySuggestion(),
              u"Use orrisweave:// to open the app, or orrisweave://channel?url= followed by a "
              u"percent-encoded HTTPS Channel address."_s);
}

} // namespace
} // namespace orrisweave
