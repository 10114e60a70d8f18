/*
 * Drives CanonicalJSONWriter through its calls and compares the exact bytes it gives, since equal
 * values must come out as equal bytes. The tests cover the parts that decide those bytes: escaping
 * and NFC for texts, the shortest form for numbers, and sorting for object members. The writer
 * keeps state between calls, so nesting must be opened, filled and closed in order before take()
 * hands over the result. Breaking that order throws std::logic_error, while a number JSON cannot
 * hold throws JSONEncodingError.
 */
#include "core/model/canonical_json_writer.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Each call uses a new writer, so no state passes between cases. The callback must write exactly
// one complete value, because take() refuses an empty writer and an open array.
QByteArray written(const std::function<void(CanonicalJSONWriter&)>& build) {
    CanonicalJSONWriter writer;
    build(writer);
    return writer.take();
}

QByteArray writtenString(const QString& text) {
    return written([&](CanonicalJSONWriter& w) { w.string(text); });
}

TEST(CanonicalJSONWriterTest, EscapesMinimallyAndEscapesTheSolidus) {
    struct Case {
        QString text;
        const char* json;
    };
    // Only the quote, the backslash, the solidus and controls below U+0020 are escaped; U+007F and
    // all text beyond ASCII go out as plain UTF-8. The control case passes its length of 3 because
    // fromUtf16 would otherwise stop at the leading NUL.
    const Case cases[] = {
        {u""_s, R"("")"},
        {u"plain text"_s, R"("plain text")"},
        {u"a/b"_s, R"("a\/b")"},
        {u"q\"b\\"_s, R"("q\"b\\")"},
        {u"\b\f\n\r\t"_s, R"("\b\f\n\r\t")"},
        {QString::fromUtf16(u"\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {u"\x7f"_s, "\"\x7F\""},
        {u"caf\u00e9 \u20ac \U0001F600 \u2028"_s,
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8\""},
        // Texts are written in NFC, so canonically equal texts give equal bytes.
        {u"cafe\u0301"_s, "\"caf\xC3\xA9\""},
        {u"\u212A"_s, "\"K\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(writtenString(c.text), QByteArray(c.json));
    }
}

// The string overload serves as the reference, so the UTF-8 path must give the same escapes and
// the same NFC result, also for a decomposed accent and for a text with a NUL inside.
TEST(CanonicalJSONWriterTest, WritesUTF8TextsAsTheSameTextsGivenAsStrings) {
    const QString texts[] = {
        u""_s,
        u"plain"_s,
        u"a/b \"q\" \\"_s,
        u"\b\f\n\r\t\x7f"_s,
        u"caf\u00e9"_s,
        u"cafe\u0301"_s,
        u"\u212A \U0001F600 \u2028"_s,
        u"e\u0301/\u0000x"_s,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(written([&](CanonicalJSONWriter& w) { w.stringUTF8(utf8); }),
                  writtenString(text));
        // Writes the text as a key beside "m", so that sorting is compared as well as escaping:
        // "a/b" has to move ahead of "m", while "plain" stays behind it.
        const auto member = [&](bool asUTF8) {
            return written([&](CanonicalJSONWriter& w) {
                w.beginObject();
                w.key(u"m");
                w.integer(1);
                asUTF8 ? w.keyUTF8(utf8) : w.key(text);
                w.integer(2);
                w.endObject();
            });
        };
        EXPECT_EQ(member(true), member(false));
    }
}

TEST(CanonicalJSONWriterTest, WritesNumbersInTheirShortestForm) {
    struct Case {
        double value;
        const char* json;
    };
    // A whole value gets no fraction (1.0 gives 1), negative zero keeps its sign, and an exponent
    // carries a sign and at least two digits, as in 1e-07.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-90.0, "-90"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {52.520008, "52.520008"},
        {13.404954, "13.404954"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(written([&](CanonicalJSONWriter& w) { w.number(c.value); }), QByteArray(c.json));
    }
    // The smallest 64-bit integer has no positive counterpart, so writing it by negating first
    // would overflow.
    EXPECT_EQ(written([](CanonicalJSONWriter& w) {
                  w.integer(std::numeric_limits<std::int64_t>::min());
              }),
              QByteArray("-9223372036854775808"));
    EXPECT_EQ(written([](CanonicalJSONWriter& w) { w.integer(42); }), QByteArray("42"));
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        CanonicalJSONWriter writer;
        EXPECT_THROW(writer.number(bad), JSONEncodingError);
    }
}

// Keys are given out of order at both levels, "z" before "y" in the inner object, while the array
// elements must keep the order in which they were written.
TEST(CanonicalJSONWriterTest, SortsMembersByUnicodeScalarsWithoutWhitespace) {
    const QByteArray json = written([](CanonicalJSONWriter& w) {
        w.beginObject();
        w.key(u"\U0001F600"); // above U+FFFF: after U+FF61 by scalar, before it by UTF-16 unit
        w.integer(1);
        w.key(u"\uFF61");
        w.integer(2);
        w.key(u"b");
        w.beginArray();
        w.boolean(true);
        w.null();
        w.beginObject();
        w.key(u"z");
        w.string(u"1");
        w.key(u"y");
        w.string(u"2");
        w.endObject();
        w.beginArray();
        w.endArray();
        w.endArray();
        w.key(u"B");
        w.boolean(false);
        w.key(u"a");
        w.beginObject();
        w.endObject();
        w.key(u"");
        w.null();
        w.endObject();
    });
    // In UTF-8, U+FF61 begins with EF and U+1F600 with F0, so the order by scalars is also the
    // order of the key bytes.
    EXPECT_EQ(json, QByteArray("{\"\":null,\"B\":false,\"a\":{},\"b\":[true,null,{\"y\":\"2\","
                               "\"z\":\"1\"},[]],\"\xEF\xBD\xA1\":2,\"\xF0\x9F\x98\x80\":1}"));
}

TEST(CanonicalJSONWriterTest, WritesTheSameBytesForTheSameValueInAnyMemberOrder) {
    const auto build = [](bool reversed) {
        return written([&](CanonicalJSONWriter& w) {
            w.beginObject();
            for (int i = 0; i < 50; ++i) {
                // Neither direction is already sorted, since "k10" comes before "k2" as text; both
                // builds depend on the writer's sorting.
                const int k = reversed ? 49 - i : i;
                w.key(QString(u"k"_s + QString::number(k)));
                w.integer(k);
            }
            w.endObject();
        });
    };
    EXPECT_EQ(build(false), build(true));
}

TEST(CanonicalJSONWriterTest, RefusesCallsThatBreakTheNesting) {
    // Each entry breaks one rule, and the exception may come from any call within it. In turn: a
    // key outside an object, an end with nothing open, a member value without a key, a key where a
    // value is due, an object closed after a bare key, and an array closed as an object.
    const std::function<void(CanonicalJSONWriter&)> misuses[] = {
        [](CanonicalJSONWriter& w) { w.key(u"a"); },
        [](CanonicalJSONWriter& w) { w.endObject(); },
        [](CanonicalJSONWriter& w) { w.endArray(); },
        [](CanonicalJSONWriter& w) {
            w.beginObject();
            w.integer(1);
        },
        [](CanonicalJSONWriter& w) {
            w.beginObject();
            w.key(u"a");
            w.key(u"b");
        },
        [](CanonicalJSONWriter& w) {
            w.beginObject();
            w.key(u"a");
            w.endObject();
        },
        [](CanonicalJSONWriter& w) {
            w.beginArray();
            w.endObject();
        },
        [](CanonicalJSONWriter& w) {
            // Both spellings become the same key in NFC, so this is a duplicate member even though
            // the two strings differ in their UTF-16 units.
            w.beginObject();
            w.key(u"caf\u00e9");
            w.integer(1);
            w.key(u"cafe\u0301");
            w.integer(2);
            w.endObject();
        },
        [](CanonicalJSONWriter& w) {
            // A document holds a single top-level value, so the second one is refused.
            w.integer(1);
            w.integer(2);
        },
        [](CanonicalJSONWriter& w) {
            w.beginArray();
            w.take();
        },
        [](CanonicalJSONWriter& w) { w.take(); },
    };
    for (const auto& misuse : misuses) {
        CanonicalJSONWriter writer;
        EXPECT_THROW(misuse(writer), std::logic_error);
    }
}

// A second top-level value would be refused on a writer still holding the first, so take() must
// clear the finished value as well as return it.
TEST(CanonicalJSONWriterTest, StartsAfreshAfterTake) {
    CanonicalJSONWriter writer;
    writer.string(u"first");
    EXPECT_EQ(writer.take(), QByteArray("\"first\""));
    writer.beginArray();
    writer.integer(2);
    writer.endArray();
    EXPECT_EQ(writer.take(), QByteArray("[2]"));
}

TEST(CanonicalJSONWriterTest, DescribesItsEncodingError) {
    CanonicalJSONWriter writer;
    try {
        writer.number(std::numeric_limits<double>::infinity());
        FAIL() << "an infinity was written";
    } catch (const JSONEncodingError& error) {
        EXPECT_EQ(error.errorDescription(),
                  u"The value cannot be written as JSON: the number inf is not finite."_s);
    }
}

} // namespace
} // namespace orrisweave
