#include "core/network/download_file_name.h"

#include <QString>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

QString repeated(const QString& text, int count) {
    return text.repeated(count);
}

TEST(ChannelDownloadFileName, MakesSuggestedNamesSafe) {
    const QString threeByte = u"\u20AC"_s; // one character, three UTF-8 bytes
    const struct {
        QString suggested;
        QString expected;
    } cases[] = {
        {u"a/b:c\\d"_s, u"a_b_c_d"_s},
        {u"  report.pdf  "_s, u"report.pdf"_s},
        {u"report.pdf\n"_s, u"report.pdf_"_s},
        {u"\treport.pdf"_s, u"_report.pdf"_s},
        {u"re\u200Dport\u202E.pdf"_s, u"re_port_.pdf"_s}, // format characters
        {u"\U000E0001tag.txt"_s, u"_tag.txt"_s},          // a format character beyond U+FFFF
        {u"..."_s, u"Download"_s},
        {u""_s, u"Download"_s},
        {u"   "_s, u"Download"_s},
        {u"\u3000\u2028"_s, u"Download"_s},
        {u".hidden"_s, u".hidden"_s},
        {u"r\u00E9sum\u00E9 \U0001F600.pdf"_s, u"r\u00E9sum\u00E9 \U0001F600.pdf"_s},
        {repeated(u"a"_s, 300) + u".pdf"_s, repeated(u"a"_s, 196) + u".pdf"_s},
        {repeated(u"a"_s, 300) + u"."_s + repeated(u"x"_s, 70), repeated(u"a"_s, 200)},
        {repeated(threeByte, 100) + u".txt"_s, repeated(threeByte, 78) + u".txt"_s},
        {repeated(u"a"_s, 240), repeated(u"a"_s, 200)},
        {repeated(u"a"_s, 200), repeated(u"a"_s, 200)},
        // A character of several scalars counts once and is never split.
        {repeated(u"e\u0301"_s, 201), repeated(u"e\u0301"_s, 80)},
        {repeated(u"a"_s, 250) + u"."_s + repeated(u"x"_s, 64),
         repeated(u"a"_s, 135) + u"."_s + repeated(u"x"_s, 64)},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ChannelDownloadFileName::sanitize(testCase.suggested), testCase.expected)
            << testCase.suggested.toStdString();
    }
}

TEST(ChannelDownloadFileName, ShortenedNamesEndInNoWhiteSpace) {
    const struct {
        QString suggested;
        QString expected;
    } cases[] = {
        // Cut after the space at character 200.
        {repeated(u"a"_s, 199) + u" b"_s, repeated(u"a"_s, 199)},
        {repeated(u"a"_s, 199) + u"\u3000\u2028b"_s, repeated(u"a"_s, 199)},
        {repeated(u"a"_s, 198) + u"  "_s + repeated(u"b"_s, 50), repeated(u"a"_s, 198)},
        // Only white space left before the cut.
        {u"x"_s + repeated(u"\u00A0"_s, 250) + u"y"_s, u"x"_s},
    };
    for (const auto& testCase : cases) {
        const QString sanitized = ChannelDownloadFileName::sanitize(testCase.suggested);
        EXPECT_EQ(sanitized, testCase.expected) << testCase.suggested.toStdString();
        EXPECT_EQ(ChannelDownloadFileName::sanitize(sanitized), sanitized);
    }
}

TEST(ChannelDownloadFileName, ResultsStayWithinTheLimits) {
    const QString names[] = {
        repeated(u"\U0001F600"_s, 150) + u".tar.gz"_s,
        repeated(u"\u20AC"_s, 90) + u"."_s + repeated(u"\u20AC"_s, 21),
        repeated(u"ab/"_s, 120),
    };
    for (const QString& name : names) {
        const QString sanitized = ChannelDownloadFileName::sanitize(name);
        EXPECT_LE(sanitized.toUtf8().size(), 240) << name.toStdString();
        EXPECT_FALSE(sanitized.contains(u'/'));
        EXPECT_EQ(ChannelDownloadFileName::sanitize(sanitized), sanitized);
    }
}

} // namespace
} // namespace orrisweave
