/*
 * Checks which content types are accepted for a channel manifest and which schema version they
 * yield. One table feeds both the parsing function and the class built on the same text, and a
 * separate test covers equality. Type, subtype and parameter names ignore case, but the version
 * has to be the exact canonical text of a 64-bit integer, and the one other parameter let through
 * is a UTF-8 charset.
 */
#include "core/model/contract_error.h"
#include "core/model/manifest_media_type.h"

#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

struct MediaTypeCase {
    QString contentType;
    std::optional<std::int64_t> version; // nothing: refused
};

TEST(ManifestMediaTypeTest, AcceptsOnlyTheStrictForm) {
    const QString base = u"application/vnd.veldtwing.channel+json"_s;
    // The parser judges the form and not whether a version is supported, so 0 and -2 pass. Quotes
    // are removed before the number is read, which is why "3" gives 3, but a space inside them
    // stays and makes " 3" invalid. The largest 64-bit value passes and a twenty-digit one is
    // refused instead of wrapping. Around the parts, tabs and a no-break space are trimmed, while
    // a line feed is not.
    const MediaTypeCase cases[] = {
        {base + u"; version=3"_s, 3},
        {u"APPLICATION/VND.VELDTWING.CHANNEL+JSON; VERSION=3"_s, 3},
        {base + u"; version = \"3\""_s, 3},
        {base + u";version=3"_s, 3},
        {base + u"; version=3; charset=UTF-8"_s, 3},
        {base + u"; charset=\"utf-8\"; version=3"_s, 3},
        {u" application / vnd.veldtwing.channel+json ;\tversion=9\u00a0"_s, 9},
        {base + u"; version=0"_s, 0},
        {base + u"; version=-2"_s, -2},
        {base + u"; version=1"_s, 1},
        {base + u"; version=9223372036854775807"_s, INT64_MAX},
        {base + u"; version=\"1\\2\""_s, 12}, // a backslash in quotes gives way to the next one
        {base + u"; charset=\"UTF\\-8\"; version=\"\\5\""_s, 5},
        // Missing, or not the canonical text of a 64-bit integer.
        {base, std::nullopt},
        {base + u"; version=03"_s, std::nullopt},
        {base + u"; version=+3"_s, std::nullopt},
        {base + u"; version=3.0"_s, std::nullopt},
        {base + u"; version=-0"_s, std::nullopt},
        {base + u"; version=99999999999999999999"_s, std::nullopt},
        {base + u"; version="_s, std::nullopt},
        {base + u"; version=\"\""_s, std::nullopt},
        {base + u"; version=\" 3\""_s, std::nullopt},
        {base + u"; version=3 3"_s, std::nullopt},
        {base + u"; version=\u0663"_s, std::nullopt}, // an Arabic-Indic three
        // Parameters.
        {base + u"; version=3; version=3"_s, std::nullopt},
        {base + u"; version=3; VERSION=4"_s, std::nullopt},
        {base + u"; version=3; profile=x"_s, std::nullopt},
        {base + u"; version=3; charset=utf8"_s, std::nullopt},
        {base + u"; version=3; charset=latin1"_s, std::nullopt},
        {base + u"; version=3; charset=utf-8; charset=utf-8"_s, std::nullopt},
        {base + u"; version=3;"_s, std::nullopt},
        {base + u";; version=3"_s, std::nullopt},
        {base + u"; version"_s, std::nullopt},
        {base + u"; =3"_s, std::nullopt},
        {base + u"; version=3\n"_s, std::nullopt}, // line breaks are not trimmed
        // Type and subtype.
        {u"application/json; version=3"_s, std::nullopt},
        {u"application/vnd.veldtwing.channel+json/x; version=3"_s, std::nullopt},
        {u"application/; version=3"_s, std::nullopt},
        {u"application; version=3"_s, std::nullopt},
        {u"text/vnd.veldtwing.channel+json; version=3"_s, std::nullopt},
        {u""_s, std::nullopt},
        // Quoting.
        {base + u"; version=\"3"_s, std::nullopt},
        {base + u"; version=\"3\"x"_s, std::nullopt},
        {base + u"; version=\"3\\"_s, std::nullopt},
        {base + u"; charset=\"utf-8;x\"; version=3"_s, std::nullopt},
        {base + u"; version=3x\""_s, std::nullopt},
    };
    for (const MediaTypeCase& c : cases) {
        SCOPED_TRACE(c.contentType.toStdString());
        // Tests whether a version is expected, not its value, so the row with version 0 still
        // counts as accepted.
        if (c.version) {
            EXPECT_EQ(parseMediaType(c.contentType), *c.version);
            // The class must report the same number as the free function for the same text.
            EXPECT_EQ(ChannelManifestMediaType(c.contentType).schemaVersion(), *c.version);
            continue;
        }
        try {
            parseMediaType(c.contentType);
            ADD_FAILURE() << "accepted";
        } catch (const ChannelContractError& error) {
            // The error carries the content type exactly as it was passed in, without trimming or
            // a change of case, whichever rule the text broke.
            EXPECT_EQ(error, ChannelContractError::invalidContentType(c.contentType));
        }
    }
}

TEST(ManifestMediaTypeTest, ValuesCompareByVersion) {
    const QString three = u"application/vnd.veldtwing.channel+json; version=3"_s;
    const QString alsoThree = u"application/vnd.veldtwing.channel+json; version=\"3\""_s;
    const QString four = u"application/vnd.veldtwing.channel+json; version=4"_s;
    // The first two texts differ only in the quotes around the version, so equality has to rest on
    // the parsed number and not on the source text.
    EXPECT_EQ(ChannelManifestMediaType(three), ChannelManifestMediaType(alsoThree));
    EXPECT_NE(ChannelManifestMediaType(three), ChannelManifestMediaType(four));
}

} // namespace
} // namespace orrisweave
