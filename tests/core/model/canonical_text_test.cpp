/*
 * Checks the text helpers that treat canonically equivalent spellings as one text, and those that
 * trim, count and order Unicode text. Equality, hash and canonical form have to agree with each
 * other, because hashed containers use the first two together. The remaining helpers differ in
 * what they count or strip, so their cases sit at the borders: line breaks, space separators,
 * surrogate pairs and joined emoji.
 */
#include "core/model/canonical_text.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(CanonicalTextTest, ComparesUnderCanonicalEquivalence) {
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const Case cases[] = {
        {u"abc"_s, u"abc"_s, true},
        {u"abc"_s, u"abd"_s, false},
        {u"abc"_s, u"ABC"_s, false},
        {u""_s, u""_s, true},
        {u"caf\u00e9"_s, u"cafe\u0301"_s, true},
        {u"\u212A"_s, u"K"_s, true},             // Kelvin sign
        {u"\u00C5"_s, u"\u212B"_s, true},        // Angstrom sign
        {u"\u1E69"_s, u"s\u0323\u0307"_s, true}, // reordered combining marks
        {u"s\u0307\u0323"_s, u"s\u0323\u0307"_s, true},
        {u"\uFB01"_s, u"fi"_s, false}, // compatibility only, not canonical
        {u"e"_s, u"\u00e9"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal);
        // Equality must not depend on which side holds the composed spelling.
        EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal);
        if (c.equal) {
            // Equal texts must share a hash or a container would miss them. Nothing is asked of
            // unequal texts, whose hashes may collide.
            EXPECT_EQ(canonicalHash(c.a), canonicalHash(c.b));
            EXPECT_EQ(canonicalForm(c.a), canonicalForm(c.b));
        }
    }
}

TEST(CanonicalTextTest, HashedContainersFindCanonicallyEqualKeys) {
    std::unordered_set<QString, CanonicalTextHash, CanonicalTextEqual> keys;
    keys.insert(u"caf\u00e9"_s);
    keys.insert(u"K"_s);
    EXPECT_TRUE(keys.contains(u"cafe\u0301"_s));
    EXPECT_TRUE(keys.contains(u"\u212A"_s));
    EXPECT_FALSE(keys.contains(u"cafe"_s));
    // The decomposed spelling equals a key already held, so the insertion adds nothing and the
    // size stays 2.
    keys.insert(u"cafe\u0301"_s);
    EXPECT_EQ(keys.size(), 2u);
}

TEST(CanonicalTextTest, TrimsWhitespaceAndNewlines) {
    struct Case {
        QString text;
        QString trimmed;
    };
    const Case cases[] = {
        {u"  a b  "_s, u"a b"_s},
        {u"\t\n\x0B\x0C\r a \u0085"_s, u"a"_s},
        {u"\u00A0\u2003a\u3000"_s, u"a"_s}, // category Zs
        {u"\u2028a\u2029"_s, u"a"_s},
        {u"\u200Ba\u200B"_s, u"\u200Ba\u200B"_s}, // zero width space is not Zs
        {u"   "_s, u""_s},
        {u""_s, u""_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmedWhitespaceAndNewlines(c.text), c.trimmed);
        // A text counts as blank exactly when trimming leaves nothing, which includes the empty
        // text.
        EXPECT_EQ(isBlank(c.text), c.trimmed.isEmpty());
    }
}

TEST(CanonicalTextTest, TrimsSpacesAndTabsButKeepsLineBreaks) {
    // Space separators such as U+00A0 and U+3000 are trimmed along with tabs, but a line feed or
    // carriage return at either end stays.
    const struct {
        QString text;
        QString trimmed;
    } cases[] = {
        {u" \t max-age=60 \t"_s, u"max-age=60"_s},
        {u"\u00a0\u2003gzip\u3000"_s, u"gzip"_s},
        {u"\nversion=9\r"_s, u"\nversion=9\r"_s},
        {u" a b "_s, u"a b"_s},
        {u" \t "_s, u""_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmedSpacesAndTabs(c.text).toString(), c.trimmed) << c.text.toStdString();
    }
}

TEST(CanonicalTextTest, CountsUnitsAndCharacters) {
    // The emoji is a surrogate pair: 1 + 2 gives three UTF-16 units but two characters. Below, a
    // combining accent joins its letter, and three emoji linked by zero width joiners count as
    // one.
    EXPECT_EQ(utf16Length(u"a\U0001F600"), 3);
    EXPECT_EQ(graphemeCount(u"a\U0001F600"_s), 2);
    EXPECT_EQ(graphemeCount(u"cafe\u0301"_s), 4);
    EXPECT_EQ(graphemeCount(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s), 1);
    EXPECT_EQ(graphemeCount(u""_s), 0);
    EXPECT_TRUE(isASCII(u"plain ascii"));
    EXPECT_FALSE(isASCII(u"caf\u00e9"));
}

TEST(CanonicalTextTest, OrdersByUnicodeScalars) {
    struct Case {
        QString a;
        QString b;
        int sign;
    };
    const Case cases[] = {
        {u"a"_s, u"b"_s, -1},
        {u"b"_s, u"a"_s, 1},
        {u"a"_s, u"a"_s, 0},
        {u"a"_s, u"ab"_s, -1},
        {u"B"_s, u"a"_s, -1},
        {u""_s, u"a"_s, -1},
        // U+FF61 is below U+1F600, though its UTF-16 unit is above the high surrogate D83D.
        {u"\uFF61"_s, u"\U0001F600"_s, -1},
        {u"\U0001F600"_s, u"\uFF61"_s, 1},
    };
    for (const Case& c : cases) {
        const int result = compareUnicodeScalars(c.a, c.b);
        // Only the sign of the result is checked, reduced to -1, 0 or 1: a result of 5 gives 1 - 0
        // = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

} // namespace
} // namespace orrisweave
