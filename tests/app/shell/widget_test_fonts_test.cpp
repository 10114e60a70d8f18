#include "tests/support/widgets/widget_test_run.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

// The families the glyphs of `text` come from, drawn in `font`, fallbacks included.
QSet<QString> drawingFamilies(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    QSet<QString> families;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        families.insert(run.rawFont().familyName());
    }
    return families;
}

// Sizes measured in the widget tests hold on every machine only when the tests see the fonts of
// the repository and nothing the machine has installed beside them.
TEST(WidgetTestFontsTest, TheTestsSeeOnlyTheFontsOfTheRepository) {
    EXPECT_TRUE(QFileInfo::exists(test_support::testFontConfiguration()));
    EXPECT_EQ(qEnvironmentVariable("FONTCONFIG_FILE"), test_support::testFontConfiguration());
    // The toolkit lists its generic names ("Sans Serif", "Monospace") beside the fonts' own; every
    // name is drawn with one of the two.
    QSet<QString> drawn;
    for (const QString& family : QFontDatabase::families()) {
        drawn.insert(QFontInfo(QFont(family)).family());
    }
    EXPECT_EQ(drawn, (QSet<QString>{u"DejaVu Sans"_s, u"Noto Sans Thai"_s}));
    EXPECT_TRUE(QFontDatabase::families().contains(u"DejaVu Sans"_s));
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), u"DejaVu Sans"_s);
    EXPECT_EQ(QFontInfo(QApplication::font()).pixelSize(), 13);
}

TEST(WidgetTestFontsTest, EveryScriptTheTestsWriteFallsBackToAFontOfTheRepository) {
    struct Case {
        const char* name;
        QString text;
        QString family;
    };
    const std::vector<Case> cases{
        {"latin", u"Harbour lights, \u00e9t\u00e9 \u2026"_s, u"DejaVu Sans"_s},
        {"arabic", u"\u0627\u0644\u0623\u0637\u0644\u0627\u0644"_s, u"DejaVu Sans"_s},
        {"hebrew", u"\u05e9\u05dc\u05d5\u05dd"_s, u"DejaVu Sans"_s},
        // The one script the main font lacks, to show a fallback with other line heights.
        {"thai", u"\u0e17\u0e48\u0e32\u0e40\u0e23\u0e37\u0e2d"_s, u"Noto Sans Thai"_s},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
            QFont font = QApplication::font();
            font.setWeight(weight);
            EXPECT_EQ(drawingFamilies(step.text, font), QSet<QString>{step.family}) << weight;
        }
    }
}

} // namespace
} // namespace orrisweave
