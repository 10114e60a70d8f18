/*
 * Checks the search results view by itself, with no session or controller: its named parts, how it
 * shares width between its three columns, and the cells it makes for a row. The width test resizes
 * one view step by step, so each expectation depends on the widths left by the step before. The
 * cell tests call makeResultCell directly and pass an earlier cell back in, which shows when a
 * cell is refilled and when a new one is made.
 */
#include "app/reading-views/search_results_view.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The address is the same for each result, because the cells tested here are told apart by title,
// description and row.
ChannelSearchResult result(QString title, std::optional<QString> description) {
    return {std::move(title), std::move(description),
            *ChannelURL::parse(u"https://example.com/page"_s)};
}

class SearchResultsViewTest : public ::testing::Test {
protected:
    // The view is shown before a test starts, since a hidden widget has no settled layout and its
    // column and viewport widths would mean little.
    SearchResultsViewTest() {
        view.resize(1000, 600);
        view.show();
    }

    // The three column widths as one value, compared together because what one column loses
    // another may gain.
    struct Widths {
        int title;
        int description;
        int detail;
        friend bool operator==(const Widths&, const Widths&) = default;
    };
    Widths widths() const {
        const QHeaderView* header = view.tableView()->horizontalHeader();
        return {header->sectionSize(0), header->sectionSize(1), header->sectionSize(2)};
    }
    // Resizes the view so that the table shows `visible` points of width.
    int resizeToVisible(int visible) {
        // What the view needs beside the table's viewport, measured at its present size. The width
        // reached is returned, and expectations are computed from it rather than from the width
        // asked for.
        const int chrome = view.width() - view.tableView()->viewport()->width();
        view.resize(visible + chrome, 600);
        return view.tableView()->viewport()->width();
    }

    SearchResultsView view;
};

TEST_F(SearchResultsViewTest, IsBuiltWithItsNamedPartsAndColumns) {
    EXPECT_EQ(view.objectName(), u"search-interface"_s);
    EXPECT_EQ(view.findChild<QTableWidget*>(u"search-results"_s), view.tableView());
    EXPECT_NE(view.findChild<ReaderStatusOverlay*>(u"search-status-bar"_s), nullptr);
    EXPECT_NE(view.findChild<QLabel*>(u"search-status"_s), nullptr);
    EXPECT_NE(view.findChild<QPushButton*>(u"search-retry"_s), nullptr);
    EXPECT_EQ(view.findChild<ReaderSpinner*>(u"search-progress"_s)->accessibleName(),
              u"Searching"_s);
    EXPECT_TRUE(view.statusBar()->isHidden());
    EXPECT_TRUE(view.moreButton()->isHidden());
    EXPECT_EQ(view.moreButton()->text(), u"Load More"_s);
    EXPECT_FALSE(view.emptyMessage()->isHidden());
    EXPECT_EQ(view.emptyMessage()->textFormat(), Qt::PlainText);
    QStringList titles;
    for (int column = 0; column < view.tableView()->columnCount(); ++column) {
        titles.append(view.tableView()->horizontalHeaderItem(column)->text());
    }
    EXPECT_EQ(titles, (QStringList{u"Page title"_s, u"Description"_s, u"Details"_s}));
    EXPECT_EQ(view.tableView()->verticalHeader()->defaultSectionSize(), 42);
    EXPECT_EQ(view.tableView()->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(SearchResultsViewTest, GivesSpareWidthToTheDescriptionAndShrinksTitleLast) {
    // Title and details keep 240 and 76, together 316, and the description takes the rest: 900 -
    // 316 = 584.
    int visible = resizeToVisible(900);
    EXPECT_EQ(widths(), (Widths{240, visible - 316, 76}));

    // The description alone gives way: 500 - 240 - 76 = 184, still above its minimum of 180.
    visible = resizeToVisible(500);
    EXPECT_EQ(widths(), (Widths{240, 184, 76}));

    // The description stops at 180, so now the title shrinks: 400 - 180 - 76 = 144.
    resizeToVisible(400);
    EXPECT_EQ(widths(), (Widths{144, 180, 76}));

    // Below the minimums the table scrolls sideways.
    resizeToVisible(300);
    // The minimums add up to 140 + 180 + 76 = 396, which is more than 300, so the columns stay
    // wider than the viewport.
    EXPECT_EQ(widths(), (Widths{140, 180, 76}));

    // Widening again widens only the description.
    visible = resizeToVisible(900);
    // The title keeps the 140 it shrank to and does not return to 240, hence 140 + 76 = 216 is
    // taken off here instead of 316.
    EXPECT_EQ(widths(), (Widths{140, visible - 216, 76}));
}

TEST_F(SearchResultsViewTest, MakesDetailButtonsNamedByRowAndRefillsReusedOnes) {
    auto* button = qobject_cast<QPushButton*>(
        view.makeResultCell(result(u"Four"_s, std::nullopt), u"detail"_s, 4));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Details"_s);
    EXPECT_EQ(button->objectName(), u"search-detail-4"_s);
    EXPECT_EQ(button->property("row").toInt(), 4);
    EXPECT_EQ(button->accessibleName(), u"Details for Four"_s);

    // Handing in the old cell must return the same object with its name, row and accessible name
    // renewed; anything left over would describe the former result.
    QWidget* reused = view.makeResultCell(result(u"Seven"_s, std::nullopt), u"detail"_s, 7, button);
    EXPECT_EQ(reused, button);
    EXPECT_EQ(button->objectName(), u"search-detail-7"_s);
    EXPECT_EQ(button->property("row").toInt(), 7);
    EXPECT_EQ(button->accessibleName(), u"Details for Seven"_s);

    // A search service's title can run to a megabyte; an assistive tool hears its start.
    const QString longTitle = u"Seven "_s.repeated(20'000);
    view.makeResultCell(result(longTitle, std::nullopt), u"detail"_s, 7, button);
    // Six characters repeated 20'000 times make 120'000. The expected name is built with
    // accessibleText, so the length limit is not repeated in this test.
    EXPECT_EQ(button->accessibleName(), u"Details for "_s + accessibleText(longTitle));
    delete button;
}

TEST_F(SearchResultsViewTest, ShowsTitlesAndDescriptionsAsPlainTextWithTooltips) {
    const ChannelSearchResult withMarkup = result(u"<b>Bold</b>"_s, u"  spaced  "_s);
    QWidget* titleCell = view.makeResultCell(withMarkup, u"title"_s, 0);
    auto* title = titleCell->findChild<QLabel*>();
    EXPECT_EQ(title->text(), u"<b>Bold</b>"_s);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->font().weight(), QFont::Medium);
    EXPECT_FALSE(title->toolTip().isEmpty());

    // A title cell is not reused for a description: it would keep the title's look.
    QWidget* descriptionCell =
        view.makeResultCell(result(u"T"_s, std::nullopt), u"description"_s, 0, titleCell);
    EXPECT_NE(descriptionCell, titleCell);
    auto* description = descriptionCell->findChild<QLabel*>();
    // In the table a missing description is an empty text without a tool tip, unlike the details
    // view, which puts a sentence in its place.
    EXPECT_EQ(description->text(), QString());
    EXPECT_EQ(description->toolTip(), QString());
    EXPECT_EQ(description->font().weight(), QFont::Normal);

    EXPECT_EQ(view.makeResultCell(withMarkup, u"description"_s, 1, descriptionCell),
              descriptionCell);
    EXPECT_EQ(description->text(), u"  spaced  "_s);
    // The title cell that was refused for reuse still belongs to the caller, so both cells are
    // deleted here. Neither was placed in the table.
    delete titleCell;
    delete descriptionCell;
}

} // namespace
} // namespace orrisweave
