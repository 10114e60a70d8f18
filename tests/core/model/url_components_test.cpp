/*
 * Runs tables of URL texts through URLComponents::parse and checks the parts, the refused texts,
 * the decoded forms and the resolution of references against a base. The parts come back as
 * written, in their original case and with their percent escapes; lowercasing and decoding are
 * separate calls on the parsed value. A text outside the grammar gives an empty optional, so the
 * table tests assert that parsing succeeded before they read a part.
 */
#include "core/model/url_components.h"

#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

struct SplitCase {
    QString text;
    std::optional<QString> scheme;
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> host;
    std::optional<int> port;
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

TEST(URLComponentsTest, SplitsTheTextAsWritten) {
    const std::optional<QString> none;
    const SplitCase cases[] = {
        {u"https://example.com"_s, u"https"_s, none, none, u"example.com"_s, {}, {}, none, none},
        {u"HTTPS://Example.COM:8443/a/b?x=1#frag"_s, u"HTTPS"_s, none, none, u"Example.COM"_s, 8443,
         u"/a/b"_s, u"x=1"_s, u"frag"_s},
        {u"https://@host/"_s, u"https"_s, u""_s, none, u"host"_s, {}, u"/"_s, none, none},
        {u"https://user:@host/"_s, u"https"_s, u"user"_s, u""_s, u"host"_s, {}, u"/"_s, none, none},
        {u"https://:secret@host"_s, u"https"_s, u""_s, u"secret"_s, u"host"_s, {}, {}, none, none},
        {u"https://us%40er:pa:ss@host"_s,
         u"https"_s,
         u"us%40er"_s,
         u"pa:ss"_s,
         u"host"_s,
         {},
         {},
         none,
         none},
        {u"https://host/#"_s, u"https"_s, none, none, u"host"_s, {}, u"/"_s, none, u""_s},
        {u"https://host/?"_s, u"https"_s, none, none, u"host"_s, {}, u"/"_s, u""_s, none},
        {u"https://host?#"_s, u"https"_s, none, none, u"host"_s, {}, {}, u""_s, u""_s},
        {u"https://host/p?a?b/c#d?e/f"_s,
         u"https"_s,
         none,
         none,
         u"host"_s,
         {},
         u"/p"_s,
         u"a?b/c"_s,
         u"d?e/f"_s},
        {u"https://[::1]:8443/x"_s, u"https"_s, none, none, u"[::1]"_s, 8443, u"/x"_s, none, none},
        {u"https://[2001:DB8::7]"_s,
         u"https"_s,
         none,
         none,
         u"[2001:DB8::7]"_s,
         {},
         {},
         none,
         none},
        {u"https://[::ffff:192.0.2.1]/"_s,
         u"https"_s,
         none,
         none,
         u"[::ffff:192.0.2.1]"_s,
         {},
         u"/"_s,
         none,
         none},
        {u"https://[v7.a:b]/"_s, u"https"_s, none, none, u"[v7.a:b]"_s, {}, u"/"_s, none, none},
        {u"https://192.0.2.1:65535"_s,
         u"https"_s,
         none,
         none,
         u"192.0.2.1"_s,
         65535,
         {},
         none,
         none},
        {u"https://host:/p"_s, u"https"_s, none, none, u"host"_s, {}, u"/p"_s, none, none},
        {u"https://host:0443/"_s, u"https"_s, none, none, u"host"_s, 443, u"/"_s, none, none},
        {u"https://host/%41%20b/a:b@c?q=%2F#%23"_s,
         u"https"_s,
         none,
         none,
         u"host"_s,
         {},
         u"/%41%20b/a:b@c"_s,
         u"q=%2F"_s,
         u"%23"_s},
        {u"https:foo"_s, u"https"_s, none, none, none, {}, u"foo"_s, none, none},
        {u"mailto:"_s, u"mailto"_s, none, none, none, {}, {}, none, none},
        {u"https:///path"_s, u"https"_s, none, none, u""_s, {}, u"/path"_s, none, none},
        {u"a+b.c-d://h"_s, u"a+b.c-d"_s, none, none, u"h"_s, {}, {}, none, none},
        {u"//host/p"_s, none, none, none, u"host"_s, {}, u"/p"_s, none, none},
        {u"/relative?q"_s, none, none, none, none, {}, u"/relative"_s, u"q"_s, none},
        {u"g/h:i"_s, none, none, none, none, {}, u"g/h:i"_s, none, none},
        {u""_s, none, none, none, none, {}, {}, none, none},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<URLComponents> parts = URLComponents::parse(c.text);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->scheme(), c.scheme);
        EXPECT_EQ(parts->user(), c.user);
        EXPECT_EQ(parts->password(), c.password);
        EXPECT_EQ(parts->host(), c.host);
        EXPECT_EQ(parts->authority().has_value(), c.host.has_value());
        EXPECT_EQ(parts->port(), c.port);
        EXPECT_EQ(parts->path(), c.path);
        EXPECT_EQ(parts->query(), c.query);
        EXPECT_EQ(parts->fragment(), c.fragment);
    }
}

TEST(URLComponentsTest, KeepsTheRawAuthority) {
    const auto parts = URLComponents::parse(u"https://u:p@Host:0443/x"_s);
    ASSERT_TRUE(parts.has_value());
    // The authority keeps the user information, the case and the leading zero of the port,
    // although port() turns 0443 into 443.
    EXPECT_EQ(parts->authority(), u"u:p@Host:0443"_s);
}

TEST(URLComponentsTest, RefusesTextOutsideTheGrammar) {
    const QString refused[] = {
        u"https://ho st/"_s,
        u"https://host/a b"_s,
        u" https://host/"_s,
        u"https://host/\t"_s,
        u"https://host/%zz"_s,
        u"https://host/%4"_s,
        u"https://ho%zzst/"_s,
        u"https://host/\u00e9"_s,
        u"https://h\u00f6st/"_s,
        u"https://host/{x}"_s,
        u"https://host/a\\b"_s,
        u"https://host/\"q\""_s,
        u"https://host/#a#b"_s,
        u"https://host:12a/"_s,
        u"https://host:65536/"_s,
        u"https://host:99999999999999999999/"_s,
        u"https://host:1:2/"_s,
        u"https://us er@host/"_s,
        u"https://a@b@c/"_s,
        u"https://[::1/"_s,
        u"https://[::1]x/"_s,
        u"https://[1.2.3.4]/"_s,
        u"https://[::g]/"_s,
        u"https://[1:2:3:4:5:6:7:8:9]/"_s,
        u"https://[fe80::1%25eth0]/"_s,
        u"https://[v.x]/"_s,
        u"1a:b"_s,
        u"a:b/c"_s.mid(1), // ":b/c": no scheme, colon in the first segment
    };
    for (const QString& text : refused) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(URLComponents::parse(text).has_value());
    }
}

TEST(URLComponentsTest, HostLowercasedForComparison) {
    EXPECT_EQ(URLComponents::parse(u"HTTPS://Example.COM/"_s)->hostLowercased(), u"example.com"_s);
    EXPECT_EQ(URLComponents::parse(u"https://[2001:DB8::A]/"_s)->hostLowercased(),
              u"[2001:db8::a]"_s);
    // An empty host and a missing host stay distinct here too: two slashes with nothing after them
    // give an empty text, no slashes give nullopt.
    EXPECT_EQ(URLComponents::parse(u"https:///x"_s)->hostLowercased(), u""_s);
    EXPECT_FALSE(URLComponents::parse(u"https:x"_s)->hostLowercased().has_value());
}

TEST(URLComponentsTest, QueryItemsAreDecodedPairs) {
    struct Case {
        QString text;
        std::vector<URLQueryItem> items;
    };
    // The first = ends the name and later ones belong to the value. A name without = has no value,
    // while "c=" has an empty one. The empty piece between two & signs still yields an item, with
    // an empty name and no value, but an entirely empty query yields none. A + stays a plus sign
    // and does not become a space.
    const Case cases[] = {
        {u"https://h/"_s, {}},
        {u"https://h/?"_s, {}},
        {u"https://h/?a=1&b&c=&=d"_s,
         {{u"a"_s, u"1"_s}, {u"b"_s, std::nullopt}, {u"c"_s, u""_s}, {u""_s, u"d"_s}}},
        {u"https://h/?X%2DAmz%2DSignature=a%3Db=c+d"_s, {{u"X-Amz-Signature"_s, u"a=b=c+d"_s}}},
        {u"https://h/?n%C3%A4me=%E2%82%AC&&x"_s,
         {{u"n\u00e4me"_s, u"\u20ac"_s}, {u""_s, std::nullopt}, {u"x"_s, std::nullopt}}},
        // Bytes that are not UTF-8 keep their raw text rather than vanishing.
        {u"https://h/?%FF=1"_s, {{u"%FF"_s, u"1"_s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parts = URLComponents::parse(c.text);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->queryItems(), c.items);
    }
}

TEST(URLComponentsTest, PercentDecoding) {
    EXPECT_EQ(percentDecoded(u"/api/%64irectory"), u"/api/directory"_s);
    // Hexadecimal digits are accepted in either case, and decoding does not resolve the dot
    // segments it uncovers.
    EXPECT_EQ(percentDecoded(u"/%2e%2E/x"), u"/../x"_s);
    // %C3 and %A9 are two bytes of one character, so the decoded bytes are read together as UTF-8;
    // the é that was not escaped passes through unchanged.
    EXPECT_EQ(percentDecoded(u"%C3%A9t\u00e9"), u"\u00e9t\u00e9"_s);
    EXPECT_EQ(percentDecoded(u"plain"), u"plain"_s);
    // Decoding is all or nothing: a cut-off escape, a digit that is not hexadecimal, or bytes that
    // do not form whole UTF-8 give no text at all.
    EXPECT_FALSE(percentDecoded(u"%").has_value());
    EXPECT_FALSE(percentDecoded(u"%4").has_value());
    EXPECT_FALSE(percentDecoded(u"%G1").has_value());
    EXPECT_FALSE(percentDecoded(u"%C3").has_value());
    EXPECT_FALSE(percentDecoded(u"%FF").has_value());
    EXPECT_EQ(URLComponents::parse(u"https://h/a%20b"_s)->decodedPath(), u"/a b"_s);
}

TEST(URLComponentsTest, ResolvesReferencesByTheGenericAlgorithm) {
    // The normal and abnormal examples of the generic URI syntax.
    const auto base = URLComponents::parse(u"http://a/b/c/d;p?q"_s);
    ASSERT_TRUE(base.has_value());
    // A relative path replaces what follows the last slash of the base path: "g/../h" becomes
    // /b/c/g/../h and then /b/c/h. Surplus ".." segments stop at the root, so "../../../g" gives
    // /g. An empty reference or a lone fragment keeps the query of the base, and "?y" replaces it.
    // Dot segments inside a query or fragment are left alone. A reference with its own scheme is
    // taken as it is, even when the scheme equals that of the base, as "http:g" shows.
    const std::pair<QString, QString> cases[] = {
        {u"g:h"_s, u"g:h"_s},
        {u"g"_s, u"http://a/b/c/g"_s},
        {u"./g"_s, u"http://a/b/c/g"_s},
        {u"g/"_s, u"http://a/b/c/g/"_s},
        {u"/g"_s, u"http://a/g"_s},
        {u"//g"_s, u"http://g"_s},
        {u"?y"_s, u"http://a/b/c/d;p?y"_s},
        {u"g?y"_s, u"http://a/b/c/g?y"_s},
        {u"#s"_s, u"http://a/b/c/d;p?q#s"_s},
        {u"g#s"_s, u"http://a/b/c/g#s"_s},
        {u"g?y#s"_s, u"http://a/b/c/g?y#s"_s},
        {u";x"_s, u"http://a/b/c/;x"_s},
        {u"g;x"_s, u"http://a/b/c/g;x"_s},
        {u"g;x?y#s"_s, u"http://a/b/c/g;x?y#s"_s},
        {u""_s, u"http://a/b/c/d;p?q"_s},
        {u"."_s, u"http://a/b/c/"_s},
        {u"./"_s, u"http://a/b/c/"_s},
        {u".."_s, u"http://a/b/"_s},
        {u"../"_s, u"http://a/b/"_s},
        {u"../g"_s, u"http://a/b/g"_s},
        {u"../.."_s, u"http://a/"_s},
        {u"../../"_s, u"http://a/"_s},
        {u"../../g"_s, u"http://a/g"_s},
        {u"../../../g"_s, u"http://a/g"_s},
        {u"../../../../g"_s, u"http://a/g"_s},
        {u"/./g"_s, u"http://a/g"_s},
        {u"/../g"_s, u"http://a/g"_s},
        {u"g."_s, u"http://a/b/c/g."_s},
        {u".g"_s, u"http://a/b/c/.g"_s},
        {u"g.."_s, u"http://a/b/c/g.."_s},
        {u"..g"_s, u"http://a/b/c/..g"_s},
        {u"./../g"_s, u"http://a/b/g"_s},
        {u"./g/."_s, u"http://a/b/c/g/"_s},
        {u"g/./h"_s, u"http://a/b/c/g/h"_s},
        {u"g/../h"_s, u"http://a/b/c/h"_s},
        {u"g;x=1/./y"_s, u"http://a/b/c/g;x=1/y"_s},
        {u"g;x=1/../y"_s, u"http://a/b/c/y"_s},
        {u"g?y/./x"_s, u"http://a/b/c/g?y/./x"_s},
        {u"g?y/../x"_s, u"http://a/b/c/g?y/../x"_s},
        {u"g#s/./x"_s, u"http://a/b/c/g#s/./x"_s},
        {u"g#s/../x"_s, u"http://a/b/c/g#s/../x"_s},
        {u"http:g"_s, u"http:g"_s},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference.toStdString());
        const auto parts = URLComponents::parse(reference);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(base->resolvedReferenceText(*parts), expected);
    }
}

TEST(URLComponentsTest, ResolutionKeepsInheritedComponentsAsWritten) {
    const auto base = URLComponents::parse(u"HTTPS://Example.COM:0443?x"_s);
    ASSERT_TRUE(base.has_value());
    // The base has an authority but an empty path, so a slash is put between them; without it the
    // result would read "0443c/d". The query of the base is dropped because the reference brings a
    // path.
    EXPECT_EQ(base->resolvedReferenceText(*URLComponents::parse(u"c/d"_s)),
              u"HTTPS://Example.COM:0443/c/d"_s);
    // The lone # is an empty fragment, not a missing one, so it appears in the result, after the
    // inherited query.
    EXPECT_EQ(base->resolvedReferenceText(*URLComponents::parse(u"#"_s)),
              u"HTTPS://Example.COM:0443?x#"_s);
    // Without an authority the merged path is relative and may begin with dot segments.
    const auto opaque = URLComponents::parse(u"tag:y"_s);
    // The path "y" has no slash, so all of it is replaced by the reference. Leading dot segments
    // are then removed, and "." and ".." leave an empty path and the text "tag:".
    const std::pair<QString, QString> relativeCases[] = {
        {u"../z"_s, u"tag:z"_s}, {u"./z"_s, u"tag:z"_s}, {u"."_s, u"tag:"_s}, {u".."_s, u"tag:"_s}};
    for (const auto& [reference, expected] : relativeCases) {
        EXPECT_EQ(opaque->resolvedReferenceText(*URLComponents::parse(reference)), expected)
            << reference.toStdString();
    }
    // Resolution needs a base with a scheme; without one the result is an empty optional.
    EXPECT_FALSE(URLComponents::parse(u"/no/scheme"_s)
                     ->resolvedReferenceText(*URLComponents::parse(u"g"_s))
                     .has_value());
}

} // namespace
} // namespace orrisweave
