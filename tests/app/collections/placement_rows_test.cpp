/*
 * Checks what a row of placements measures, says and draws in browse and in bookmarks. Expected
 * heights are sums of font line heights and fixed gaps, and cells are built straight from a
 * presentation, without a table or controller, then searched by object name. The rows come from
 * the shared Channel snapshot or from a made-up external link whose summary the test chooses. The
 * last test renders a label into an image and looks for the side its text begins from.
 */
#include "app/collections/placement_cell_views.h"
#include "app/collections/placement_row_metrics.h"
#include "app/collections/reader_image_view.h"
#include "app/collections/reader_row_label.h"
#include "app/collections/reader_symbols.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_text_size.h"
#include "core/reading/presentation_resolver.h"
#include "tests/app/collections/collection_test_support.h"
#include "tests/support/widgets/bare_icon_theme.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace collections_test;
using test_support::findByName;

// Expected heights are written as sums of these line heights, so they follow the font in use
// instead of fixing its pixel size.
int L(int base) {
    return readerLineHeight(base);
}

// The title and id are the same for each row made here; the summary and the address are what tests
// vary. A summary of `nullopt` is a different input from an empty or blank one, though both should
// leave the row without a summary.
ChannelPlacementPresentation external(std::optional<QString> summary,
                                      const QString& url = u"https://example.com/site"_s) {
    return ChannelPlacementPresentation(ChannelPlacement(ChannelExternalPlacement{
        uuid(900), u"A link"_s, std::move(summary), std::nullopt, testURL(url)}));
}

// Five characters a word with its trailing space: 80 words make 400 characters, more than two
// summary lines hold in a row 300 wide.
QString manyWords(int count) {
    QString words;
    for (int i = 0; i < count; ++i) {
        words += u"word "_s;
    }
    return words;
}

class PlacementRowsTest : public ::testing::Test {
protected:
    // The rows of the test Channel's root: shelf (collection), first record (with link),
    // external link, second record (two-line summary), then three more collections.
    const ChannelPlacementPresentation& row(int index) const {
        return presentation_.placements().at(static_cast<std::size_t>(index));
    }

    // Declared before `presentation_`, because members are initialised in the order of declaration
    // and the presentation is resolved from this.
    ChannelPresentationResolver resolver_{collectionSnapshot(4)};
    ChannelReadingPresentation presentation_ =
        resolver_.presentation(location(ids::browseView, {ids::root}));
};

// `subtitle` goes in and `summary` is expected out, where `nullopt` means that normalising leaves
// nothing to show.
struct SummaryCase {
    const char* name;
    std::optional<QString> subtitle;
    std::optional<QString> summary;
};

class NormalizedSummary : public ::testing::TestWithParam<SummaryCase> {};

// Break characters are replaced one for one, so the pair in " a\r\nb " becomes two spaces and the
// result is " a  b ". Outer spaces stay as they are; a text is dropped when nothing but blanks
// would remain.
TEST_P(NormalizedSummary, TurnsEveryLineBreakIntoASpaceAndDropsBlankText) {
    EXPECT_EQ(normalizedSummary(external(GetParam().subtitle)), GetParam().summary);
}

// The name ends up in the name of the generated test, so it has to be unique here and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, NormalizedSummary,
    ::testing::Values(SummaryCase{"None", std::nullopt, std::nullopt},
                      SummaryCase{"Empty", u""_s, std::nullopt},
                      SummaryCase{"SpacesAndNewlines", u"  \n \r\n "_s, std::nullopt},
                      SummaryCase{"TwoLines", u"one\ntwo"_s, u"one two"_s},
                      SummaryCase{"KeepsOuterSpaces", u" a\r\nb "_s, u" a  b "_s},
                      SummaryCase{"UnicodeBreaks", u"a\u2028b\u2029c\u0085d"_s, u"a b c d"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// A subtitle is what lifts the bookmark minimum from 64 to 76: row 3 has one, the bare row does
// not. Browse keeps 76 even for the bare row.
TEST_F(PlacementRowsTest, TheSmallestRowsAre76InBrowseAnd64Or76InBookmarks) {
    const ChannelPlacementPresentation bare =
        resolver_.presentation(location(ids::browseView, {ids::root, ids::single}))
            .placements()
            .at(0);
    EXPECT_EQ(browseRowHeight(bare, false, 300), 76);
    EXPECT_EQ(bookmarkRowHeight(bare, false), 64);
    EXPECT_EQ(bookmarkRowHeight(row(3), false), 76);
    // A blank subtitle counts as none.
    EXPECT_EQ(bookmarkRowHeight(external(u" \n "_s), false), 64);
}

TEST_F(PlacementRowsTest, ALinkErrorAddsOneSmallLine) {
    const ChannelPlacementPresentation longer = external(manyWords(80));
    const int plain = browseRowHeight(longer, false, 300);
    // The row has to stand above its 76 minimum first; otherwise the minimum could swallow part of
    // the added error line and the difference below would come out too small.
    ASSERT_GT(plain, 76);
    EXPECT_EQ(browseRowHeight(longer, true, 300), plain + L(12) + 2);
    // Three lines of size 12 with a gap of 2 each, one line of size 13 and 24 of padding. With
    // line heights of 15 and 16, say, that is 51 + 16 + 24 = 91, so the sum wins over the minimum
    // of 76.
    const int lines = 3 * (L(12) + 2) + L(13) + 24;
    EXPECT_EQ(bookmarkRowHeight(row(3), true), std::max(76, lines));
}

TEST_F(PlacementRowsTest, TheBrowseSummaryCountsAtMostTwoLines) {
    const QString words = manyWords(80);
    const int height = browseRowHeight(external(words), false, 300);
    // Title, host line, two summary lines, padding.
    EXPECT_EQ(height, L(16) + (L(13) + 2) + (2 * L(13) + 2) + 24);

    BrowseCellView cell(external(words), std::nullopt);
    cell.resize(300, height);
    auto* summary = findByName<ReaderRowLabel>(&cell, u"browse-row-summary"_s);
    // The label is asked at the width a row of 300 leaves its summary, so the lines it shows can
    // be held against the two counted in the height.
    const QStringList shown = summary->visibleLines(summaryTextWidth(external(words), 300));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.last().endsWith(u'…'));
    EXPECT_EQ(summary->heightForWidth(summaryTextWidth(external(words), 300)), 2 * L(13));
}

TEST_F(PlacementRowsTest, AnAddressWithoutAHostHasNoMetaLine) {
    const ChannelPlacementPresentation hostless =
        external(std::nullopt, u"mailto:someone@example.com"_s);
    // The address still counts as a link. Without this check, the missing meta line could just as
    // well come from a row that has no link at all.
    ASSERT_TRUE(hostless.primaryActionURL().has_value());
    EXPECT_EQ(browseMetaText(hostless), std::nullopt);
    EXPECT_EQ(browseMetaText(external(std::nullopt)), u"example.com"_s);
    BrowseCellView cell(hostless, std::nullopt);
    EXPECT_EQ(cell.findChild<QWidget*>(u"browse-row-meta"_s), nullptr);
    EXPECT_EQ(cell.textLines().size(), 1U);
}

// Out of 300, a collection row keeps 200 for its summary and a link row 220, so the chevron costs
// 20 more. At 50 the same subtraction would give 50 - 80 = -30, and the result is held at 1 so
// that text is not laid out in a zero or negative width.
TEST_F(PlacementRowsTest, ACollectionRowLeavesRoomForItsChevron) {
    EXPECT_EQ(summaryTextWidth(row(0), 300), 200);
    EXPECT_EQ(summaryTextWidth(row(2), 300), 220);
    EXPECT_EQ(summaryTextWidth(row(2), 50), 1);
}

TEST_F(PlacementRowsTest, BrowseRowsShowTitleKindOrHostSummaryAndChevron) {
    BrowseCellView record(row(1), std::nullopt);
    // The id in the object name is in upper case; the controller's tests find cells by this same
    // name.
    EXPECT_EQ(record.objectName(), u"browse-placement-"_s + upperCaseUUIDText(ids::linkedInRoot));
    EXPECT_EQ(findByName<ReaderRowLabel>(&record, u"browse-row-title"_s)->text(),
              u"First record"_s);
    EXPECT_EQ(record.textField()->text(), u"First record"_s);
    // A record shows its type even when it has a link.
    EXPECT_EQ(findByName<ReaderRowLabel>(&record, u"browse-row-meta"_s)->text(), u"Article"_s);
    // Browse gives a record no accessory at all, where bookmarks put an empty widget in that
    // place.
    EXPECT_EQ(record.accessory(), nullptr);

    BrowseCellView link(row(2), std::nullopt);
    EXPECT_EQ(findByName<ReaderRowLabel>(&link, u"browse-row-meta"_s)->text(), u"example.com"_s);
    EXPECT_EQ(findByName<ReaderRowLabel>(&link, u"browse-row-summary"_s)->text(),
              u"An external summary"_s);

    BrowseCellView collection(row(0), std::nullopt);
    auto* chevron = qobject_cast<ReaderSymbolView*>(collection.accessory());
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(chevron->symbol(), reader_symbols::chevron());

    BrowseCellView twoLines(row(3), u"Could not open this link. Gone."_s);
    EXPECT_EQ(findByName<ReaderRowLabel>(&twoLines, u"browse-row-summary"_s)->text(),
              u"Line one Line two"_s);
    // The tool tip keeps the subtitle's line break and ends with the whole error message.
    QTextDocument tip;
    // The tip is read as rich text and compared as plain text, so the check is on the words and
    // breaks a reader sees and not on the markup around them.
    tip.setHtml(twoLines.toolTip());
    EXPECT_EQ(tip.toPlainText(),
              u"Second record\nArticle\nLine one\nLine two\nCould not open this link. Gone."_s);
    auto* error = findByName<ReaderRowLabel>(&twoLines, u"row-link-error"_s);
    // The row shows this short line in place of the message it was given, which went into the tool
    // tip above.
    EXPECT_EQ(error->text(), u"Could not open link. Try again."_s);
}

TEST_F(PlacementRowsTest, BookmarkRowsCarryTheirLinkButtonChevronOrAnEmptyAccessory) {
    int opened = 0;
    // The cell reports the press through this callback, so counting calls is enough and no link
    // opener is needed.
    BookmarkCellView link(row(2), std::nullopt, [&]() { ++opened; });
    EXPECT_EQ(link.objectName(), u"bookmark-placement-"_s + upperCaseUUIDText(ids::externalInRoot));
    auto* button = findByName<ReaderActionButton>(&link, u"open-row-link"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), u"Open Example site in Browser"_s);
    button->click();
    EXPECT_EQ(opened, 1);
    // Meta text is the host; the subtitle follows on its own line.
    ASSERT_EQ(link.textLines().size(), 3U);
    EXPECT_EQ(link.textLines()[1]->text(), u"example.com"_s);
    EXPECT_EQ(link.textLines()[2]->text(), u"An external summary"_s);

    BookmarkCellView collection(row(0), std::nullopt, {});
    EXPECT_NE(qobject_cast<ReaderSymbolView*>(collection.accessory()), nullptr);
    EXPECT_EQ(collection.textLines()[1]->text(), u"Collection"_s);

    BookmarkCellView record(row(3), std::nullopt, {});
    EXPECT_EQ(record.findChild<QWidget*>(u"open-row-link"_s), nullptr);
    // Comparing meta-objects demands exactly a QWidget; a `qobject_cast` would also accept a
    // button or a symbol, which a record without a link must not have.
    EXPECT_EQ(record.accessory()->metaObject(), &QWidget::staticMetaObject);
    EXPECT_EQ(record.textLines()[1]->text(), u"Article"_s);
    EXPECT_EQ(record.textLines()[2]->text(), u"Line one Line two"_s);
}

TEST_F(PlacementRowsTest, AMegabyteSummaryBreaksAndEndsAsItsStartDoes) {
    const QFont font = readerFont(13);
    const QString start = manyWords(200);
    // The start is 200 * 5 = 1000 characters and the rest 200,000 * 6 = 1.2 million. The two
    // labels differ only after the first 1000, which lies beyond what two lines show at the widths
    // tried, so equal results mean that the tail has no effect.
    const QString whole = start + u"tides "_s.repeated(200'000);
    const ReaderRowLabel shortLabel(start, font, 2);
    const ReaderRowLabel longLabel(whole, font, 2);
    for (int width : {1, 40, 300, 2000}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(longLabel.visibleLines(width), shortLabel.visibleLines(width));
        EXPECT_EQ(longLabel.heightForWidth(width), shortLabel.heightForWidth(width));
        EXPECT_EQ(ReaderRowLabel::wrappedHeight(whole, font, width, 2),
                  ReaderRowLabel::wrappedHeight(start, font, width, 2));
    }
    EXPECT_EQ(ReaderRowLabel::wrappedHeight(whole, font, 300, 2), 2 * L(13));
    EXPECT_EQ(ReaderRowLabel::wrappedHeight(u"one line"_s, font, 300, 2), L(13));
    // Assistive tools get its start, not a megabyte.
    EXPECT_LE(longLabel.accessibleName().size(), 4097);
    // The limit of 4097 leaves room for 4096 characters of the text and one closing character,
    // which is dropped before the comparison.
    EXPECT_TRUE(whole.startsWith(longLabel.accessibleName().chopped(1)));
}

TEST_F(PlacementRowsTest, EverySymbolAndTheLinkButtonShowWithoutAnIconTheme) {
    // Declared before the rows, so it is destroyed after them.
    const test_support::BareIconTheme bare;
    // Shows that the theme really has no icon before anything is drawn; otherwise the drawings
    // below could owe their success to icons installed on the machine.
    ASSERT_TRUE(QIcon::fromTheme(reader_symbols::folder()).isNull());
    std::vector<std::unique_ptr<PlacementCellView>> rows;
    for (int index : {0, 1, 2, 3}) {
        rows.push_back(std::make_unique<BrowseCellView>(row(index), std::nullopt));
        rows.push_back(std::make_unique<BookmarkCellView>(row(index), std::nullopt, [] {}));
    }
    for (const auto& cell : rows) {
        SCOPED_TRACE(cell->objectName().toStdString());
        EXPECT_TRUE(test_support::drawsSomething(cell->mediaView(), 40));
        if (auto* symbol = qobject_cast<ReaderSymbolView*>(cell->accessory())) {
            EXPECT_TRUE(test_support::drawsSomething(symbol, 20));
        }
        if (auto* button = cell->findChild<ReaderActionButton*>(u"open-row-link"_s)) {
            EXPECT_FALSE(button->icon().isNull() && button->text().isEmpty());
            EXPECT_FALSE(button->icon().isNull());
        }
    }
    // Cells were added in pairs, browse then bookmark, so index 5 is the bookmark cell of row 2,
    // the external link. This makes sure the button branch in the loop ran at least once, since
    // the loop passes silently over cells without a button.
    ASSERT_NE(rows[5]->findChild<ReaderActionButton*>(u"open-row-link"_s), nullptr);
}

} // namespace
} // namespace orrisweave

namespace orrisweave {
namespace {

// The columns of `label` drawn in, as the leftmost and the rightmost.
std::pair<int, int> inkColumns(ReaderRowLabel& label) {
    QImage image(label.size(), QImage::Format_ARGB32);
    // A new image holds uninitialised pixels, which would otherwise count as ink.
    image.fill(Qt::transparent);
    // `DrawChildren` without the window background flag leaves the widget's backdrop out, so the
    // pixels that are not transparent come from the text.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int left = image.width();
    // With nothing drawn, the result stays at the image's width and -1, so left exceeds right; the
    // caller checks for that before comparing sides.
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

TEST(ReaderRowLabelTest, ARowStartsAtTheEdgeItsTextReadsFrom) {
    const QFont font = readerFont(13);
    // The third text ends in digits, which run left to right inside right-to-left text; they must
    // not turn the row around.
    const struct {
        QString text;
        bool rightToLeft;
    } cases[] = {
        {u"Harbour notes"_s, false},
        {u"\u05D7\u05D3\u05E9\u05D5\u05EA \u05D4\u05E0\u05DE\u05DC"_s, true},
        {u"\u0623\u062E\u0628\u0627\u0631 \u0627\u0644\u0645\u064A\u0646\u0627\u0621 2027"_s, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        ReaderRowLabel label(row.text, font, 2);
        label.resize(400, label.heightForWidth(400));
        const auto [left, right] = inkColumns(label);
        ASSERT_LE(left, right) << "nothing drawn";
        if (row.rightToLeft) {
            // The space left of the ink is held against the space right of it. Ink from column 300
            // to 398 leaves 300 on the left and 2 on the right, so the text stands at the right
            // edge.
            EXPECT_GT(left, 400 - right) << left << ".." << right;
            EXPECT_GE(right, 390);
        } else {
            EXPECT_LT(left, 400 - right) << left << ".." << right;
            EXPECT_LE(left, 10);
        }
    }
}

} // namespace
} // namespace orrisweave
