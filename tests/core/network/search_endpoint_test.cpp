#include "core/model/contract_error.h"
#include "core/model/url_error.h"
#include "core/network/search_client.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The resolved address's text, or the failure.
QString resolveOutcome(const QString& channel, const QString& endpoint) {
    try {
        return resolvedEndpoint(ChannelSearchConfiguration{endpoint}, *ChannelURL::parse(channel))
            .absoluteString();
    } catch (const URLError& error) {
        return URLError::codeName(error.code());
    } catch (const ChannelContractError& error) {
        return error.errorCase() == ChannelContractError::Case::unsafeURL
                   ? u"unsafeURL "_s + error.text()
                   : error.errorDescription();
    }
}

TEST(SearchEndpointTest, ResolvesOnTheChannelsOwnOrigin) {
    const QString channel = u"https://example.com/feeds/channel.json"_s;
    const struct {
        QString channel;
        QString endpoint;
        QString outcome;
    } cases[] = {
        {channel, u"/channels/abc/search"_s, u"https://example.com/channels/abc/search"_s},
        {u"https://example.com:8443/m.json"_s, u"/channels/s"_s,
         u"https://example.com:8443/channels/s"_s},
        {u"HTTPS://Example.COM/m.json?v=2"_s, u"/channels/s"_s,
         u"HTTPS://Example.COM/channels/s"_s},
        {channel, u"/channels/abc/search?lang=en"_s,
         u"https://example.com/channels/abc/search?lang=en"_s},
        {channel, u"channels/abc/search"_s, u"badURL"_s},
        {channel, u"/search"_s, u"badURL"_s},
        {channel, u"/Channels/abc"_s, u"badURL"_s},
        {channel, u"//evil.example/channels/abc"_s, u"badURL"_s},
        {channel, u"https://example.com/channels/abc"_s, u"badURL"_s},
        {channel, u"/channels/a b"_s, u"badURL"_s},
        {channel, u"/channels/abc#results"_s,
         u"unsafeURL https://example.com/channels/abc#results"_s},
        {u"http://example.com/channel.json"_s, u"/channels/abc"_s,
         u"unsafeURL http://example.com/channel.json"_s},
        {u"https://user@example.com/channel.json"_s, u"/channels/abc"_s,
         u"unsafeURL https://user@example.com/channel.json"_s},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(resolveOutcome(testCase.channel, testCase.endpoint), testCase.outcome)
            << testCase.endpoint.toStdString();
    }
}

} // namespace
} // namespace orrisweave
