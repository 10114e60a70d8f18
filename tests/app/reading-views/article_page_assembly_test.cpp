/*
 * Checks the byte-level steps that turn a fetched article into the page the web view loads: adding
 * the style block, adding the prefix with the base address and content policy, escaping attribute
 * text, and writing the script that restores a scroll offset. The functions are called directly on
 * small inputs, with no web view or server. The style and prefix tests take the inserted bytes
 * from the code itself, so their tables pin down where those bytes land rather than repeat them.
 */
#include "app/reading-views/article_page_assembly.h"
#include "tests/app/reading-views/article_reader_test_support.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using reading_views_test::address;

TEST(ArticlePageAssembly, PutsTheStyleBeforeTheFirstClosingHeadTagInAnyCase) {
    const QByteArray style = articleStyleBlock().toByteArray();
    // Checked before the table because the expected pages are built from this block: were it
    // empty, they would all pass with nothing inserted. A change to the style has to update this
    // size.
    ASSERT_EQ(style.size(), 581);
    ASSERT_TRUE(style.startsWith("<style>:root{color-scheme:light dark}"));
    // Only the first closing tag counts: in the third case the style goes in at byte 6, before
    // "</HeAd>", and the later head is left alone. Without such a tag the page comes back
    // unchanged.
    const struct {
        QByteArray html;
        QByteArray expected;
    } cases[] = {
        {"<html><head><title>t</title></head><body></body></html>",
         "<html><head><title>t</title>" + style + "</head><body></body></html>"},
        {"<HTML><HEAD></HEAD><BODY>x</BODY></HTML>",
         "<HTML><HEAD>" + style + "</HEAD><BODY>x</BODY></HTML>"},
        {"<head></HeAd><p>a</p><head></head>", "<head>" + style + "</HeAd><p>a</p><head></head>"},
        {"<p>No head at all</p>", "<p>No head at all</p>"},
        {"<p>a < b and </hea d></p>", "<p>a < b and </hea d></p>"},
        {"", ""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(insertingArticleStyle(testCase.html), testCase.expected) << testCase.html.data();
    }
}

TEST(ArticlePageAssembly, PrefixesThePageAfterItsDoctypeWithTheArticlesBase) {
    const std::optional<ChannelURL> base = address(u"https://example.org/posts/1?x=1&y=2"_s);
    // An empty page yields the prefix alone.
    const QByteArray prefix = addingPagePrefix({}, base);
    EXPECT_TRUE(prefix.startsWith("<meta charset=\"utf-8\">"
                                  "<base href=\"https://example.org/posts/1?x=1&amp;y=2\">"));
    EXPECT_TRUE(prefix.contains("script-src 'none'"));
    // This policy text follows the base element checked above, so the prefix sets its own base
    // before later ones are refused.
    EXPECT_TRUE(prefix.contains("base-uri 'none'"));
    // Markup ahead of a doctype would put the page in quirks mode, so the prefix goes after it. In
    // "<!--><!DOCTYPE html><p>" the comment ends at byte 5 and the doctype at byte 20, where the
    // prefix lands.
    const struct {
        QByteArray html;
        QByteArray expected;
    } cases[] = {
        {"<!DOCTYPE html><html></html>", "<!DOCTYPE html>" + prefix + "<html></html>"},
        {"<!doctype HTML>\n<p>", "<!doctype HTML>" + prefix + "\n<p>"},
        {"  <!-- made by hand -->\n<!DOCTYPE html><p>",
         "  <!-- made by hand -->\n<!DOCTYPE html>" + prefix + "<p>"},
        {"\xEF\xBB\xBF<!DOCTYPE html><p>", "\xEF\xBB\xBF<!DOCTYPE html>" + prefix + "<p>"},
        {"\xEF\xBB\xBF<p>No doctype</p>", "\xEF\xBB\xBF" + prefix + "<p>No doctype</p>"},
        {"<!-- unclosed <!DOCTYPE html>", prefix + "<!-- unclosed <!DOCTYPE html>"},
        // Comments end where an HTML parser ends them, so that nothing of the article comes
        // before the prefix.
        {"<!--><base href=\"https://attacker.example/dir/\"><!-- end --><!DOCTYPE html><p>",
         prefix +
             "<!--><base href=\"https://attacker.example/dir/\"><!-- end --><!DOCTYPE html><p>"},
        {"<!---><base href=\"https://attacker.example/\"><!-- --><!DOCTYPE html>",
         prefix + "<!---><base href=\"https://attacker.example/\"><!-- --><!DOCTYPE html>"},
        {"<!-- a --!><base href=\"x\"><!-- --><!DOCTYPE html>",
         prefix + "<!-- a --!><base href=\"x\"><!-- --><!DOCTYPE html>"},
        {"<!----><!DOCTYPE html><p>", "<!----><!DOCTYPE html>" + prefix + "<p>"},
        {"<!--><!DOCTYPE html><p>", "<!--><!DOCTYPE html>" + prefix + "<p>"},
        {"<!-- a ---><!DOCTYPE html>", "<!-- a ---><!DOCTYPE html>" + prefix},
        {"<p>Plain</p>", prefix + "<p>Plain</p>"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(addingPagePrefix(testCase.html, base), testCase.expected) << testCase.html.data();
    }
    // A blank page has no base.
    EXPECT_FALSE(addingPagePrefix({}, std::nullopt).contains("<base"));
}

TEST(ArticlePageAssembly, EscapesWhatCouldEndAnAttribute) {
    EXPECT_EQ(escapedHTMLAttribute(u"a&b\"c'd<e>f é"_s), "a&amp;b&quot;c&#39;d&lt;e&gt;f \xC3\xA9");
}

TEST(ArticlePageAssembly, WritesTheScrollOffsetInTheShortestNeutralForm) {
    // German writes a decimal comma, which would turn 240.5 into two script arguments.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        double offset;
        QString script;
    } cases[] = {
        {240.0, u"window.scrollTo(0,240)"_s},
        {240.5, u"window.scrollTo(0,240.5)"_s},
        {0.1, u"window.scrollTo(0,0.1)"_s},
        {-3.25, u"window.scrollTo(0,-3.25)"_s},
        {1e21, u"window.scrollTo(0,1e+21)"_s},
        {std::numeric_limits<double>::quiet_NaN(), QString()},
        {std::numeric_limits<double>::infinity(), QString()},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(scrollScript(testCase.offset), testCase.script) << testCase.offset;
    }
    // The default locale is process-wide, so German must not reach later tests.
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace orrisweave
