#include "core/model/contract_error.h"
#include "core/model/url_policy.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(ChannelURLPolicyTest, AcceptsHTTPSAddressesWithAHost) {
    const QString accepted[] = {
        u"https://example.com"_s,
        u"https://example.com/"_s,
        u"https://example.com:8443/channel.json"_s,
        u"https://example.com:443"_s,
        u"https://example.com/c?v=2&x"_s,
        u"https://example.com?"_s,
        u"HTTPS://EXAMPLE.COM/Channel"_s,
        u"hTtPs://example.com/"_s,
        u"https://[2001:db8::1]/x"_s,
        u"https://192.0.2.7/"_s,
    };
    for (const QString& text : accepted) {
        const std::optional<ChannelURL> address = ChannelURL::parse(text);
        ASSERT_TRUE(address.has_value()) << text.toStdString();
        EXPECT_NO_THROW(ChannelURLPolicy::validate(*address)) << text.toStdString();
    }
}

TEST(ChannelURLPolicyTest, RefusesEveryOtherAddressWithItsText) {
    const QString refused[] = {
        u"http://example.com/"_s,
        u"HTTP://example.com/"_s,
        u"file:///etc/passwd"_s,
        u"orrisweave://channel?url=https%3A%2F%2Fexample.com"_s,
        u"httpss://example.com/"_s,
        u"https:example.com"_s,
        u"https:///path"_s,
        u"https://"_s,
        u"//example.com/path"_s,
        u"/relative/path"_s,
        u"https://user@example.com/"_s,
        u"https://user:secret@example.com/"_s,
        u"https://@example.com/"_s,
        u"https://:secret@example.com/"_s,
        u"https://user:@example.com/"_s,
        u"https://example.com/#section"_s,
        u"https://example.com/#"_s,
        u"https://example.com#"_s,
    };
    for (const QString& text : refused) {
        const std::optional<ChannelURL> address = ChannelURL::parse(text);
        ASSERT_TRUE(address.has_value()) << text.toStdString();
        try {
            ChannelURLPolicy::validate(*address);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const ChannelContractError& error) {
            EXPECT_EQ(error, ChannelContractError::unsafeURL(text));
            EXPECT_TRUE(error.errorDescription().endsWith(u": "_s + text)) << error.what();
        }
    }
}

} // namespace
} // namespace orrisweave
