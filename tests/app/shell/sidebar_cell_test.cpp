/*
 * Checks how a sidebar row is turned into what the reader sees, in two stages. The first tests
 * call sidebarCellContent() with plain row values and compare the texts, flags and identifiers it
 * returns, with no cell on screen. The SidebarCellTest cases then pass such content to configure()
 * of one real cell in a shown window and read back its parts: visibility, geometry, drawn pixels,
 * colours and accessible texts. The same cell is configured several times within a test, so these
 * cases also show that each configure() replaces what the last one left behind.
 */
#include "app/shell/reader_contrast.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_symbol_icon.h"
#include "app/shell/sidebar_cell_content.h"
#include "app/shell/sidebar_cell_view.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/widgets/text_ink.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QImage>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::address;
using test_support::showAndExpose;

// Compared literally, both as the end of a Channel's help and as the whole second sentence of a
// view's help, so the wording has to match the production text to the letter.
const QString updatedHelp = u"Updated since last visit. New content available."_s;

// The quiet baseline: installed, with no refresh, update or error set. Tests copy it and change
// only the fields they are about, so a difference in the result comes from those fields. An
// address that doesn't parse fails the test inside address() instead of crashing here.
SidebarChannelRow channelRow() {
    return SidebarChannelRow{.name = u"Night Sky Notes"_s,
                             .url = address(u"https://sky.example/channel.json"_s),
                             .isInstalled = true};
}

// The tool tip as the reader sees it.
QString shownToolTip(const QWidget& widget) {
    // The tool tip is stored as rich text. Loading it as HTML and taking the plain text back
    // undoes the escaping: "&lt;b&gt;" comes out as "<b>", while a tag that had been left
    // unescaped would disappear from the result and the comparison would fail.
    QTextDocument document;
    document.setHtml(widget.toolTip());
    return document.toPlainText();
}

// ---- What a row shows

TEST(SidebarCellContent, TheSlotShowsTheSpinnerWhileRefreshingAndTheDotWhenUnviewed) {
    // The dot is expected only for an update that isn't being refreshed, so the four cases cover
    // both flags in full. With both set, the spinner wins: dot is false and the help ends with the
    // refreshing text, not with the update text.
    struct Case {
        bool refreshing;
        bool unviewed;
        bool dot;
        QString helpEnd;
    };
    for (const Case& example : {
             Case{true, true, false, u"Refreshing Channel."_s},
             Case{false, true, true, updatedHelp},
             Case{true, false, false, u"Refreshing Channel."_s},
             Case{false, false, false, u"Channel. Select to open Home."_s},
         }) {
        SCOPED_TRACE(example.helpEnd.toStdString());
        SidebarChannelRow row = channelRow();
        row.isRefreshing = example.refreshing;
        row.hasUnviewedUpdate = example.unviewed;

        const SidebarCellContent content = sidebarCellContent(row);

        // Holds in the fourth case too, where there is neither spinner nor dot: a Channel row
        // keeps its slot, unlike a view row, whose slot shows only with an update.
        EXPECT_TRUE(content.isActivitySlotVisible);
        EXPECT_EQ(content.isRefreshing, example.refreshing);
        EXPECT_EQ(content.isUpdateDotVisible, example.dot);
        EXPECT_EQ(content.updateDotIdentifier, u"channel-update-dot"_s);
        // Only the end is compared, because the state's sentence is appended to the fixed opening.
        // In the quiet case that opening is the whole help.
        EXPECT_TRUE(content.help.endsWith(example.helpEnd)) << content.help.toStdString();
        EXPECT_TRUE(content.isSemibold);
        EXPECT_FALSE(content.isStatus);
    }
}

TEST(SidebarCellContent, AQuietChannelHasItsAddressAsToolTipAndTheShortHelp) {
    const SidebarCellContent content = sidebarCellContent(channelRow());

    EXPECT_EQ(content.title, u"Night Sky Notes"_s);
    // The tool tip is an optional, so the expected text is wrapped as one. Rows with nothing to
    // tell, such as headers, hold nullopt instead.
    EXPECT_EQ(content.toolTip, std::optional(u"https://sky.example/channel.json"_s));
    EXPECT_EQ(content.help, u"Channel. Select to open Home."_s);
}

TEST(SidebarCellContent, FailuresAppearInToolTipAndHelp) {
    // The installed flag changes just the sentence about the refresh: with a saved copy the help
    // says that it is still available, without one that the content couldn't download.
    struct Case {
        bool installed;
        QString refreshPart;
    };
    for (const Case& example :
         {Case{true, u"Refresh failed. Saved content is available. Server said 500."_s},
          Case{false, u"Channel content couldn\u2019t download. Server said 500."_s}}) {
        SidebarChannelRow row = channelRow();
        row.isInstalled = example.installed;
        row.refreshError = u"Server said 500."_s;
        row.viewingError = u"Disk full."_s;
        row.scheduleError = u"Read-only."_s;

        const SidebarCellContent content = sidebarCellContent(row);

        // The tool tip is the address followed by the bare reasons, one to a line, in the order
        // refresh, viewing, schedule. It is the same for both cases, since the sentences that
        // depend on the installed copy go into the help alone.
        EXPECT_EQ(content.toolTip, std::optional(u"https://sky.example/channel.json\n"
                                                 u"Server said 500.\nDisk full.\nRead-only."_s));
        // Each reason comes after a sentence saying what failed, joined by single spaces. All
        // three errors are set at once, so the order is checked along with the wording.
        EXPECT_EQ(content.help, u"Channel. Select to open Home. "_s + example.refreshPart +
                                    u" Couldn\u2019t save viewing state. Disk full."
                                    u" Couldn\u2019t save Channel state. Read-only."_s);
    }
}

TEST(SidebarCellContent, TheViewBeingReadIsNamedOnlyWhileTheChannelIsCollapsed) {
    SidebarChannelRow row = channelRow();
    // The name stays set in both halves of the test and only isCollapsed changes. An expanded
    // Channel shows the view's own row, so its help leaves the name out; the update sentence comes
    // last either way.
    row.readingViewName = u"Planets"_s;
    row.hasUnviewedUpdate = true;

    row.isCollapsed = true;
    EXPECT_EQ(sidebarCellContent(row).help,
              u"Channel. Select to open Home. Reading Planets. "_s + updatedHelp);

    row.isCollapsed = false;
    EXPECT_EQ(sidebarCellContent(row).help, u"Channel. Select to open Home. "_s + updatedHelp);
}

TEST(SidebarCellContent, ViewRowsNameTheirChannelAndTheirUpdate) {
    // The row's values are the view's name, the name of its Channel and whether it has an unviewed
    // update. Without a Channel name the help falls back to the word "Channel", as the second row
    // shows.
    const SidebarCellContent quiet =
        sidebarCellContent(SidebarViewRow{u"Planets"_s, u"Night Sky Notes"_s, false});
    EXPECT_EQ(quiet.help, u"View in Night Sky Notes."_s);
    EXPECT_FALSE(quiet.isActivitySlotVisible);
    EXPECT_FALSE(quiet.isUpdateDotVisible);
    EXPECT_FALSE(quiet.symbol.has_value());

    const SidebarCellContent updated =
        sidebarCellContent(SidebarViewRow{u"Planets"_s, std::nullopt, true});
    EXPECT_EQ(updated.help, u"View in Channel. "_s + updatedHelp);
    EXPECT_TRUE(updated.isActivitySlotVisible);
    EXPECT_TRUE(updated.isUpdateDotVisible);
    EXPECT_EQ(updated.updateDotIdentifier, u"interface-update-dot"_s);
    EXPECT_FALSE(updated.isSemibold);
}

TEST(SidebarCellContent, FixedRowsHaveTheirOwnTextsAndNoActivity) {
    struct Case {
        SidebarRow row;
        QString title;
        bool status;
        bool hasSymbol;
        std::optional<QString> toolTip;
        QString help;
    };
    // The status row has a fixed title and carries its message in the tool tip, not in the help.
    // The header counts as status as well, but has no symbol.
    const std::vector<Case> cases{
        {SidebarHeaderRow{u"Channels"_s}, u"Channels"_s, true, false, std::nullopt, QString()},
        {SidebarWelcomeRow{}, u"Welcome"_s, false, true, std::nullopt,
         u"Get started with Orrisweave."_s},
        {SidebarDirectoryRow{}, u"Browse Channels"_s, false, true, std::nullopt,
         u"Find public Channels to add to your subscriptions."_s},
        {SidebarStatusRow{u"The library is locked."_s}, u"Couldn\u2019t restore saved views"_s,
         true, true, u"The library is locked."_s, QString()},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.title.toStdString());
        const SidebarCellContent content = sidebarCellContent(example.row);
        EXPECT_EQ(content.title, example.title);
        EXPECT_EQ(content.isStatus, example.status);
        EXPECT_EQ(content.symbol.has_value(), example.hasSymbol);
        EXPECT_EQ(content.toolTip, example.toolTip);
        EXPECT_EQ(content.help, example.help);
        EXPECT_FALSE(content.isActivitySlotVisible);
        EXPECT_FALSE(content.isUpdateDotVisible);
        EXPECT_FALSE(content.isRefreshing);
        EXPECT_EQ(content.updateDotIdentifier, u"interface-update-dot"_s);
    }
}

TEST(SidebarCellContent, EveryRowSymbolHasAnImageThatTintsToAShape) {
    // One row of each kind that has a symbol. Headers and view rows are left out because their
    // symbol is nullopt, which the assertion below would reject.
    const std::vector<SidebarRow> rows{SidebarWelcomeRow{}, SidebarDirectoryRow{}, channelRow(),
                                       SidebarStatusRow{u"Locked."_s}};
    for (const SidebarRow& row : rows) {
        const std::optional<QString> symbol = sidebarCellContent(row).symbol;
        ASSERT_TRUE(symbol.has_value());
        const QIcon icon = readerSymbolIcon(*symbol);
        ASSERT_FALSE(icon.isNull()) << symbol->toStdString();
        // The cell tints the image's shape: a mostly opaque image would become a blot.
        const QImage image = icon.pixmap(QSize(20, 20)).toImage();
        // Counts pixels whose alpha is below 32 of 255. Of a 20 by 20 image, 400 pixels, at least
        // 134 must be that clear, since 400 / 3 is 133 in whole numbers. The loop uses the image's
        // own size, as an icon may give another one than asked for. An empty image fails too,
        // because 0 isn't greater than 0.
        int clear = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                clear += qAlpha(image.pixel(x, y)) < 32 ? 1 : 0;
            }
        }
        EXPECT_GT(clear, image.width() * image.height() / 3) << symbol->toStdString();
    }
}

// ---- The cell

class SidebarCellTest : public ::testing::Test {
protected:
    // The cell is created before the window is shown, so it becomes visible together with it; a
    // child added to a visible parent would stay hidden until shown itself. The fixed width of 240
    // is what the eliding and margin checks rely on.
    void SetUp() override {
        window.resize(240, 28);
        cell = new SidebarCellView(&window);
        cell->setGeometry(0, 0, 240, 28);
        ASSERT_TRUE(showAndExpose(&window));
    }

    QWidget window;
    // Owned by `window` as its child and deleted with it, so the fixture never deletes it.
    SidebarCellView* cell = nullptr;
};

TEST_F(SidebarCellTest, ARefreshingChannelSpinsAndThenShowsItsDot) {
    SidebarChannelRow row = channelRow();
    row.isRefreshing = true;
    row.hasUnviewedUpdate = true;
    cell->configure(sidebarCellContent(row));
    // Lets posted layout and paint events run before visibility and geometry are read. The later
    // tests do the same after configure() for the same reason.
    QApplication::processEvents();

    EXPECT_TRUE(cell->refreshSpinner()->isVisible());
    EXPECT_TRUE(cell->refreshSpinner()->isAnimating());
    EXPECT_EQ(cell->refreshSpinner()->accessibleName(), u"Refreshing Night Sky Notes"_s);
    EXPECT_FALSE(cell->updateIndicator()->isVisible());
    EXPECT_EQ(cell->findChild<QWidget*>(u"channel-refresh-spinner"_s), cell->refreshSpinner());

    // Only the refresh ends; hasUnviewedUpdate is still set from above. So the dot that the
    // spinner held back must now appear in the same cell.
    row.isRefreshing = false;
    cell->configure(sidebarCellContent(row));
    QApplication::processEvents();

    EXPECT_FALSE(cell->refreshSpinner()->isVisible());
    EXPECT_FALSE(cell->refreshSpinner()->isAnimating());
    EXPECT_TRUE(cell->updateIndicator()->isVisible());
    EXPECT_EQ(cell->updateIndicator()->objectName(), u"channel-update-dot"_s);
    EXPECT_EQ(cell->updateIndicator()->size(), QSize(7, 7));
    EXPECT_TRUE(cell->accessibleDescription().endsWith(updatedHelp));
    EXPECT_EQ(cell->titleLabel()->accessibleDescription(), cell->accessibleDescription());
    EXPECT_EQ(cell->accessibleName(), u"Night Sky Notes"_s);
}

TEST_F(SidebarCellTest, TheToolTipShowsOutsideTextAsWritten) {
    SidebarChannelRow row = channelRow();
    // Text from a server may contain markup. Had it gone into the rich-text tool tip unescaped,
    // the tags would be gone from the plain text and "bad" would stand alone.
    row.refreshError = u"<b>bad</b> & <img src=x>"_s;
    cell->configure(sidebarCellContent(row));

    EXPECT_EQ(shownToolTip(*cell), u"https://sky.example/channel.json\n<b>bad</b> & <img src=x>"_s);
}

TEST_F(SidebarCellTest, AFailedRefreshIsDrawnAsAWarningThatGivesItsReason) {
    struct Case {
        bool installed;
        QString failure;
    };
    // Both cases go through the same cell, so the second also proves that the accessible name of
    // the first failure is replaced.
    for (const Case& example : {Case{true, u"Refresh failed. Saved content is available."_s},
                                Case{false, u"Channel content couldn\u2019t download."_s}}) {
        SCOPED_TRACE(example.failure.toStdString());
        SidebarChannelRow row = channelRow();
        row.isInstalled = example.installed;
        row.refreshError = u"Server said <500>."_s;
        cell->configure(sidebarCellContent(row));
        QApplication::processEvents();

        SidebarSymbolView* warning = cell->failureSymbol();
        ASSERT_TRUE(warning->isVisible());
        EXPECT_EQ(warning->symbol(), u"dialog-warning"_s);
        EXPECT_EQ(shownToolTip(*warning), u"Server said <500>."_s);
        EXPECT_EQ(warning->accessibleName(), example.failure);
        EXPECT_EQ(warning->accessibleDescription(), u"Server said <500>."_s);
        // Drawn beside the title, within the row.
        EXPECT_TRUE(cell->rect().contains(warning->geometry()));
        EXPECT_LE(cell->titleLabel()->geometry().right(), warning->geometry().left());
        // Counts the pixels that differ from the plain background, to prove that a symbol is
        // really painted and not just marked visible. More than an eighth must differ: in a 16 by
        // 16 picture, at least 33 of 256.
        const QImage picture = warning->grab().toImage();
        const QRgb ground = warning->palette().color(QPalette::Window).rgb();
        int ink = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                ink += picture.pixel(x, y) != ground ? 1 : 0;
            }
        }
        EXPECT_GT(ink, picture.width() * picture.height() / 8);
    }

    // Once the Channel refreshes again, the warning goes.
    cell->configure(sidebarCellContent(channelRow()));
    QApplication::processEvents();
    EXPECT_FALSE(cell->failureSymbol()->isVisible());
    EXPECT_TRUE(cell->failureSymbol()->toolTip().isEmpty());
}

TEST_F(SidebarCellTest, ALongTitleIsElidedAtItsEnd) {
    SidebarChannelRow row = channelRow();
    row.name = u"A Channel whose name is far too long for the narrow sidebar of this window"_s;
    cell->configure(sidebarCellContent(row));
    QApplication::processEvents();

    // text() keeps the whole name while displayedText() is what fits. Dropping the last character,
    // the ellipsis, must leave a true beginning of the name, so nothing was cut from the start or
    // the middle.
    const QString shown = cell->titleLabel()->displayedText();
    EXPECT_EQ(cell->titleLabel()->text(), row.name);
    EXPECT_LT(shown.size(), row.name.size());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(row.name.startsWith(shown.chopped(1)));
    // Ten pixels stay free at the right edge: in a cell 240 wide the title may reach column 230 at
    // most.
    EXPECT_LE(cell->titleLabel()->geometry().right(), cell->width() - 10);
}

TEST_F(SidebarCellTest, ARightToLeftTitleReadsFromTheRightAndEndsOnTheLeft) {
    SidebarChannelRow row = channelRow();
    // "The northern harbour": short enough to fit.
    row.name = u"\u0645\u0631\u0633\u0649 \u0627\u0644\u0634\u0645\u0627\u0644"_s;
    cell->configure(sidebarCellContent(row));
    QApplication::processEvents();
    SidebarTitleLabel* title = cell->titleLabel();
    ASSERT_EQ(title->displayedText(), row.name);
    {
        // The last inked column lies within three pixels of the right edge and the first third of
        // the label is empty, so the short title is aligned to the right. The inner scope lets a
        // new `ink` be made for the longer title below.
        const test_support::TextInk ink(*title);
        EXPECT_GE(ink.lastColumn(), title->width() - 3);
        EXPECT_GT(ink.firstColumn(), title->width() / 3);
    }

    // "The ruins and the flags", again and again: its start on the right, the ellipsis at its
    // end, on the left.
    row.name = u"\u0627\u0644\u0623\u0637\u0644\u0627\u0644 "
               u"\u0648\u0627\u0644\u0623\u0639\u0644\u0627\u0645 "_s.repeated(12);
    cell->configure(sidebarCellContent(row));
    QApplication::processEvents();
    const QString shown = title->displayedText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(row.name.startsWith(test_support::keptStart(shown)));
    const test_support::TextInk ink(*title);
    EXPECT_GE(ink.lastColumn(), title->width() - 3);
    EXPECT_TRUE(ink.startsWithEllipsisOnTheLeft(title->font()));
}

TEST_F(SidebarCellTest, AReusedChannelCellShowsNothingOfTheChannelAsAHeader) {
    SidebarChannelRow row = channelRow();
    row.isRefreshing = true;
    row.refreshError = u"Server said 500."_s;
    cell->configure(sidebarCellContent(row));
    QApplication::processEvents();
    // Without these two preconditions the checks after the second configure() would hold even for
    // a cell that had never shown the Channel's spinner or tool tip.
    ASSERT_TRUE(cell->refreshSpinner()->isAnimating());
    ASSERT_FALSE(cell->toolTip().isEmpty());

    cell->configure(sidebarCellContent(SidebarHeaderRow{u"Channels"_s}));
    QApplication::processEvents();

    EXPECT_FALSE(cell->symbolView()->isVisible());
    EXPECT_TRUE(cell->symbolView()->symbol().isEmpty());
    EXPECT_FALSE(cell->activitySlot()->isVisible());
    // Asked relative to the cell, so the answer depends only on what is hidden inside the cell and
    // not on whether the cell itself is on screen.
    EXPECT_FALSE(cell->refreshSpinner()->isVisibleTo(cell));
    EXPECT_FALSE(cell->refreshSpinner()->isAnimating());
    EXPECT_FALSE(cell->updateIndicator()->isVisibleTo(cell));
    EXPECT_EQ(cell->updateIndicator()->objectName(), u"interface-update-dot"_s);
    EXPECT_TRUE(cell->toolTip().isEmpty());
    EXPECT_TRUE(cell->accessibleDescription().isEmpty());
    EXPECT_EQ(cell->titleLabel()->text(), u"Channels"_s);
    EXPECT_EQ(cell->titleLabel()->font().weight(), QFont::Normal);
    EXPECT_TRUE(cell->isStatus());
}

TEST_F(SidebarCellTest, ColoursFollowStatusAndSelection) {
    // A copy taken before the window's palette is changed below; the first expectations compare
    // with these starting colours.
    const QPalette colors = cell->palette();
    cell->configure(sidebarCellContent(SidebarStatusRow{u"Locked."_s}));
    EXPECT_EQ(cell->titleLabel()->textColor(), colors.color(QPalette::PlaceholderText));
    EXPECT_EQ(cell->symbolView()->tint(), colors.color(QPalette::PlaceholderText));

    SidebarChannelRow row = channelRow();
    row.hasUnviewedUpdate = true;
    cell->configure(sidebarCellContent(row));
    EXPECT_EQ(cell->titleLabel()->textColor(), colors.color(QPalette::WindowText));
    EXPECT_EQ(cell->symbolView()->tint(), colors.color(QPalette::Highlight));
    EXPECT_EQ(cell->updateIndicator()->color(), colors.color(QPalette::Highlight));

    // The cell inherits the window's palette. The dot must take the new highlight colour without
    // another configure(), so its colour can't be fixed when the content is set.
    QPalette changed = window.palette();
    changed.setColor(QPalette::Highlight, QColor(200, 40, 90));
    window.setPalette(changed);
    EXPECT_EQ(cell->updateIndicator()->color(), QColor(200, 40, 90));

    // A selected row's text reads at 4.5:1 on the selection colour: white where it does, else the
    // nearest colour that does (white on the toolkit's middle blue reaches only 3.7:1).
    cell->setEmphasized(true);
    struct Case {
        QColor selection;
        bool keepsWhite;
    };
    // White reaches about 5.4:1 on the first colour, 3.7:1 on the second and 2.5:1 on the third.
    // Only the first clears 4.5, so only there is white kept; the others need a different text
    // colour, which the symbol and the dot must share.
    for (const Case& shown : {Case{QColor(200, 40, 90), true}, Case{QColor(48, 140, 198), false},
                              Case{QColor(61, 174, 233), false}}) {
        SCOPED_TRACE(shown.selection.name().toStdString());
        changed.setColor(QPalette::Highlight, shown.selection);
        changed.setColor(QPalette::HighlightedText, Qt::white);
        window.setPalette(changed);
        const QColor selected = cell->titleLabel()->textColor();
        EXPECT_GE(contrastRatio(selected, shown.selection), 4.5);
        EXPECT_EQ(selected == QColor(Qt::white), shown.keepsWhite);
        EXPECT_EQ(cell->symbolView()->tint(), selected);
        EXPECT_EQ(cell->updateIndicator()->color(), selected);
    }
}

} // namespace
} // namespace orrisweave
