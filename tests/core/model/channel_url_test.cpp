/*
 * Pins down an address type that keeps its text exactly as written, yet can be taken apart,
 * resolved against and converted to and from QUrl. Parsing is the gate: a text yields an address
 * or nothing, and equality and hashing then go by the stored text, so spellings that differ only
 * in letter case stay different. Resolution is checked twice, against results written out by hand
 * and against QUrl's own.
 */
#include "core/model/channel_url.h"

#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Parses a text the test expects to be good. A refusal is recorded without ending the test, which
// goes on with a fixed address. value_or evaluates that address on every call, so its text must
// itself parse.
ChannelURL url(const QString& text) {
    std::optional<ChannelURL> parsed = ChannelURL::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text.toStdString();
    return parsed.value_or(*ChannelURL::parse(u"https://invalid.test/"_s));
}

TEST(ChannelURLTest, KeepsTheExactTextAndComparesByIt) {
    const QString texts[] = {u"HTTPS://Example.COM:0443/a/../b?%41#"_s, u"https://@host"_s,
                             u"https:foo"_s, u"/relative?q"_s};
    for (const QString& text : texts) {
        EXPECT_EQ(url(text).absoluteString(), text);
        EXPECT_EQ(url(text), url(text));
    }
    // Scheme case, host case and a missing root slash each make a different address.
    EXPECT_NE(url(u"https://example.com/"_s), url(u"HTTPS://example.com/"_s));
    EXPECT_NE(url(u"https://example.com/"_s), url(u"https://Example.com/"_s));
    EXPECT_NE(url(u"https://example.com/"_s), url(u"https://example.com"_s));
}

TEST(ChannelURLTest, ComponentsComeFromTheRawSplit) {
    // Nothing is decoded or normalised on the way out: the scheme keeps its capitals, the host its
    // brackets and the path its %20. The bare b in a=1&b counts as an item, which makes two.
    const ChannelURL address = url(u"HTTPS://u:@[::1]:8443/p%20q?a=1&b#"_s);
    EXPECT_EQ(address.scheme(), u"HTTPS"_s);
    EXPECT_EQ(address.user(), u"u"_s);
    EXPECT_EQ(address.password(), u""_s);
    EXPECT_EQ(address.host(), u"[::1]"_s);
    EXPECT_EQ(address.port(), 8443);
    EXPECT_EQ(address.path(), u"/p%20q"_s);
    EXPECT_EQ(address.query(), u"a=1&b"_s);
    EXPECT_EQ(address.fragment(), u""_s);
    EXPECT_EQ(address.queryItems().size(), 2u);
    EXPECT_EQ(url(u"https://Example.COM"_s).hostLowercased(), u"example.com"_s);
}

TEST(ChannelURLTest, RefusesWhatAStrictParserRefuses) {
    // Parsing neither trims nor repairs. Blanks at either end, a raw non-ASCII letter, a
    // backslash, a second # and a port above 65535 each refuse the whole text.
    const QString refused[] = {
        u""_s,
        u" "_s,
        u"https://example.com/a b"_s,
        u" https://example.com/"_s,
        u"https://example.com/ "_s,
        u"https://exa mple.com/"_s,
        u"https://example.com/%zz"_s,
        u"https://example.com:99999/"_s,
        u"https://example.com/\u00e9"_s,
        u"https://[::1/"_s,
        u"https://example.com/#a#b"_s,
        u"https://example.com/a\\b"_s,
        u"https://exa%41mple.com/"_s, // QUrl refuses escapes in host names
    };
    for (const QString& text : refused) {
        EXPECT_FALSE(ChannelURL::parse(text).has_value()) << text.toStdString();
    }
}

TEST(ChannelURLTest, HashesAgreeWithEquality) {
    // std::unordered_set hashes through std::hash and QSet through qHash, so both are tried. Two
    // of these three addresses are equal, which leaves 2.
    std::unordered_set<ChannelURL> addresses{
        url(u"https://a.example/"_s), url(u"https://a.example/"_s), url(u"HTTPS://a.example/"_s)};
    EXPECT_EQ(addresses.size(), 2u);
    EXPECT_TRUE(addresses.contains(url(u"HTTPS://a.example/"_s)));
    QSet<ChannelURL> set{url(u"https://a.example/"_s), url(u"https://a.example/"_s)};
    EXPECT_EQ(set.size(), 1);
}

TEST(ChannelURLTest, ConvertsToAndFromQUrl) {
    const ChannelURL address = url(u"https://example.com:8443/a%20b?q=1#f"_s);
    const QUrl qurl = address.toQUrl();
    EXPECT_TRUE(qurl.isValid());
    EXPECT_EQ(qurl.host(), u"example.com"_s);
    EXPECT_EQ(qurl.port(), 8443);
    // The round trip gives back an equal address because this one is already spelled the way QUrl
    // writes it.
    EXPECT_EQ(ChannelURL::fromQUrl(qurl), address);

    // QUrl has already lower-cased scheme and host and turned an IDN host into ASCII.
    EXPECT_EQ(ChannelURL::fromQUrl(QUrl(u"HTTPS://B\u00fccher.Example/x"_s))->absoluteString(),
              u"https://xn--bcher-kva.example/x"_s);
    EXPECT_FALSE(ChannelURL::fromQUrl(QUrl()).has_value());
    EXPECT_FALSE(ChannelURL::fromQUrl(QUrl(u"https://a b/"_s)).has_value());
}

TEST(ChannelURLTest, ResolvesReferencesKeepingTheBaseAsWritten) {
    const ChannelURL base = url(u"HTTPS://Example.COM/channels/one.json?v=2"_s);
    // The reference replaces what follows the last slash of the base path: ../a/./b becomes
    // /channels/../a/./b and reduces to /a/b. An empty reference or a bare fragment keeps the
    // base's query, while a new path drops it.
    const std::pair<QString, QString> cases[] = {
        {u"/channels/x/search/y"_s, u"HTTPS://Example.COM/channels/x/search/y"_s},
        {u"page.html?q"_s, u"HTTPS://Example.COM/channels/page.html?q"_s},
        {u"../a/./b"_s, u"HTTPS://Example.COM/a/b"_s},
        {u""_s, u"HTTPS://Example.COM/channels/one.json?v=2"_s},
        {u"#top"_s, u"HTTPS://Example.COM/channels/one.json?v=2#top"_s},
        {u"//other.example/p"_s, u"HTTPS://other.example/p"_s},
        {u"https://third.example"_s, u"https://third.example"_s},
    };
    for (const auto& [reference, expected] : cases) {
        const std::optional<ChannelURL> resolved = base.resolved(reference);
        ASSERT_TRUE(resolved.has_value()) << reference.toStdString();
        EXPECT_EQ(resolved->absoluteString(), expected);
    }
    EXPECT_FALSE(base.resolved(u"a b"_s).has_value());
    EXPECT_FALSE(base.resolved(u"/%zz"_s).has_value());
    // A base that is itself relative resolves nothing, even for a reference that is fine
    // elsewhere.
    EXPECT_FALSE(url(u"/relative"_s).resolved(u"x"_s).has_value());
}

TEST(ChannelURLTest, ResolutionAgreesWithQUrlOnNormalisedAddresses) {
    // The base is in lower case because QUrl would make it so and the texts could not match
    // otherwise. From /a/b/c, ../../d leads to /d and d/../../e to /a/e.
    const ChannelURL base = url(u"https://example.com/a/b/c?q"_s);
    const QString references[] = {u"d"_s,  u"./d/"_s,        u"../../d"_s, u"/d?x#y"_s,
                                  u"?z"_s, u"//h.example"_s, u"../.."_s,   u"d/../../e"_s,
                                  u"#f"_s, u"http://x/./y"_s};
    for (const QString& reference : references) {
        const QUrl expected = base.toQUrl().resolved(QUrl(reference, QUrl::StrictMode));
        EXPECT_EQ(base.resolved(reference)->absoluteString(), expected.toString(QUrl::FullyEncoded))
            << reference.toStdString();
    }
}

} // namespace
} // namespace orrisweave
