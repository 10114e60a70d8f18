/*
 * Drives a MapPanelView from outside, feeding it pins, a presentation, a reader state and a detail
 * pin, and reading the result back through object names, scroll offsets and signal spies. The
 * calls have separate jobs: setPins fills the list, showState decides which parts are visible, and
 * showDetail fills the detail area. Tests that need geometry, scrolling or mouse clicks therefore
 * call setPins or showDetail as well as showState, and show the panel so that it is laid out. The
 * fixture builds a fresh panel for each test, so nothing carries over between them.
 */
#include "app/collections/reader_detail_text.h"
#include "app/interface-views/map_panel_view.h"
#include "app/interface-views/map_pin_cell_delegate.h"
#include "app/interface-views/map_pin_list_model.h"
#include "app/shell/reader_contrast.h"
#include "tests/app/collections/detail_text_test_support.h"
#include "tests/app/interface-views/map_test_pins.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using map_test::makePin;
using map_test::pinUUID;

// The channel and view get numbers apart from those of the pins in these tests, so no identifier
// is shared. The name is the heading that the state test expects.
ChannelMapPresentation presentationWith(std::vector<ChannelMapPin> pins) {
    ChannelMapPresentation presentation;
    presentation.channelID = pinUUID(700);
    presentation.viewID = pinUUID(701);
    presentation.name = u"Harbour Walk"_s;
    presentation.pins = std::move(pins);
    return presentation;
}

// Sets only the detail flag; the rest of the state keeps its defaults.
ChannelMapReaderState showing(bool detail) {
    ChannelMapReaderState state;
    state.showingDetail = detail;
    return state;
}

class MapPanelViewTest : public ::testing::Test {
protected:
    // Throws instead of returning null, so callers can use the result straight away and a renamed
    // part fails the test with its name rather than crashing it.
    template <typename Widget = QWidget> Widget* part(const QString& name) {
        auto* widget = test_support::findByName<Widget>(&panel, name);
        if (widget == nullptr) {
            throw std::runtime_error("no part named " + name.toStdString());
        }
        return widget;
    }

    // Asks isHidden rather than isVisible: a child of a panel that was never shown is not visible,
    // but it counts as hidden only when it was hidden itself. The state test relies on this, as it
    // never shows the panel.
    bool shows(const QString& name) { return !part(name)->isHidden(); }

    // The object names of the detail's labels, top to bottom, with their texts.
    QStringList detailLabels() {
        QStringList labels;
        QWidget* document = part<QScrollArea>(u"map-pin-detail"_s)->widget();
        QLayout* stack = document->layout();
        // Walks the layout rather than searching for children, because the layout's order is the
        // order on screen.
        for (int index = 0; index < stack->count(); ++index) {
            // Spacers have no widget, and the cast turns that null, like a widget of another type,
            // into null, so both are skipped below.
            const auto* text = qobject_cast<ReaderDetailText*>(stack->itemAt(index)->widget());
            const QLabel* label = text ? text->label() : nullptr;
            if (label == nullptr) {
                continue;
            }
            // Texts come from the channel's author, so each label must show markup as written
            // instead of rendering it.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            labels.append(label->objectName() + u": "_s + label->text());
        }
        return labels;
    }

    MapPanelView panel;
};

// One panel goes through all the cases in turn, so each case also checks that parts shown by the
// one before are hidden again.
TEST_F(MapPanelViewTest, ShowsExactlyThePartsTheStateAsksFor) {
    const ChannelMapPresentation none = presentationWith({});
    const ChannelMapPresentation some = presentationWith({makePin(1, 1, 2)});
    const struct {
        const char* name;
        // Null stands for no presentation, in which case the heading falls back to "Map".
        const ChannelMapPresentation* presentation;
        // Takes precedence over the pins: with it set, neither the list nor the empty state shows,
        // even when there are no pins.
        bool detail;
        bool backgroundUnavailable;
        QString heading;
        QStringList visible;
    } cases[] = {
        {"no presentation", nullptr, false, false, u"Map"_s, {}},
        {"no presentation, asked for more",
         nullptr,
         true,
         true,
         u"Map"_s,
         {u"map-background-row"_s, u"map-back-to-pins"_s, u"map-pin-detail"_s}},
        {"no pins", &none, false, false, u"Harbour Walk"_s, {u"map-empty-stack"_s}},
        {"pins", &some, false, false, u"Harbour Walk"_s, {u"map-pin-list"_s}},
        {"pins, background failed",
         &some,
         false,
         true,
         u"Harbour Walk"_s,
         {u"map-background-row"_s, u"map-pin-list"_s}},
        {"detail",
         &some,
         true,
         false,
         u"Harbour Walk"_s,
         {u"map-back-to-pins"_s, u"map-pin-detail"_s}},
        {"detail without pins",
         &none,
         true,
         false,
         u"Harbour Walk"_s,
         {u"map-back-to-pins"_s, u"map-pin-detail"_s}},
    };
    // The visible names are collected in this order and compared as a list, so the expected lists
    // above have to follow it.
    const QStringList parts{u"map-background-row"_s, u"map-back-to-pins"_s, u"map-pin-list"_s,
                            u"map-pin-detail"_s, u"map-empty-stack"_s};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.showState(c.presentation, showing(c.detail), c.backgroundUnavailable);
        EXPECT_EQ(part<QLabel>(u"map-panel-heading"_s)->text(), c.heading);
        QStringList visible;
        for (const QString& name : parts) {
            if (shows(name)) {
                visible.append(name);
            }
        }
        EXPECT_EQ(visible, c.visible);
    }
    // These texts do not depend on the state, so they are read once after the loop, although the
    // last case leaves several of these parts hidden.
    EXPECT_EQ(part<QLabel>(u"map-empty-state"_s)->text(), u"There are no pins yet."_s);
    EXPECT_EQ(part<QPushButton>(u"map-empty-refresh"_s)->text(), u"Refresh Channel"_s);
    EXPECT_EQ(part<QLabel>(u"map-background-status"_s)->text(),
              u"Map background unavailable. Pin content is still available."_s);
    EXPECT_EQ(part<QPushButton>(u"map-background-retry"_s)->accessibleName(), u"Retry"_s);
    EXPECT_EQ(part<QPushButton>(u"map-back-to-pins"_s)->accessibleName(), u"Back to pins"_s);
    EXPECT_EQ(panel.objectName(), u"map-panel"_s);
    // The size the panel has before anyone shows or resizes it; later tests compare heights with
    // the 480.
    EXPECT_EQ(panel.size(), QSize(320, 480));
}

// The selected pin's name reads at 4.5:1 on the selection colour, focused or not.
TEST_F(MapPanelViewTest, TheSelectedPinsTextReadsOnTheSelectionColour) {
    auto* list = panel.findChild<QListView*>(u"map-pin-list"_s);
    ASSERT_NE(list, nullptr);
    const QPalette colours = list->palette();
    // A palette keeps separate colours for active and inactive windows, so a pair that reads well
    // in one can fail in the other.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_GE(contrastRatio(colours.color(group, QPalette::HighlightedText),
                                colours.color(group, QPalette::Highlight)),
                  4.5)
            << group;
    }
}

// The coordinate is turned into text inside showDetail, so the German locale needs to be in force
// only for that call. With it, 12.5 would come out as 12,500000 if the default locale were used.
TEST_F(MapPanelViewTest, DetailShowsTheTextsThatAreThereAndTheCoordinateInTheCLocale) {
    // The user's locale writes a decimal comma; coordinates never do.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const ChannelMapPin titleOnly = makePin(1, 12.5, -3.25, u"Lighthouse"_s);
    panel.showDetail(&titleOnly);
    // Restored before the first check, since the default locale belongs to the whole process and
    // would reach later tests.
    QLocale::setDefault(previous);
    EXPECT_EQ(detailLabels(), (QStringList{u"map-pin-title: Lighthouse"_s,
                                           u"map-pin-coordinate: 12.500000, -3.250000"_s}));
    EXPECT_EQ(panel.detailIdentifier(), u"00000000-0000-4000-8000-000000000001"_s);

    ChannelMapPin full = makePin(2, -33.8688, 151.2093, u"Opera House"_s);
    // Only white space, so it gets no label. The address below keeps its outer spaces: blankness
    // decides whether a text is shown, but the text itself is not trimmed.
    full.subtitle = u" \n\t "_s;
    full.address = u"  Bennelong Point  "_s;
    full.description = u"Sails over the harbour.\nTours daily."_s;
    panel.showDetail(&full);
    EXPECT_EQ(
        detailLabels(),
        (QStringList{u"map-pin-title: Opera House"_s, u"map-pin-address:   Bennelong Point  "_s,
                     u"map-pin-description: Sails over the harbour.\nTours daily."_s,
                     u"map-pin-coordinate: -33.868800, 151.209300"_s}));

    full.subtitle = u"<b>Concerts</b>"_s;
    panel.showDetail(&full);
    // Index 1 is between title and address, the place that stayed empty while the subtitle was
    // blank.
    EXPECT_EQ(detailLabels().at(1), u"map-pin-subtitle: <b>Concerts</b>"_s);

    // Without a pin the detail is empty, and it still knows which pin it showed last.
    panel.showDetail(nullptr);
    EXPECT_TRUE(detailLabels().isEmpty());
    EXPECT_EQ(panel.detailIdentifier(), u"00000000-0000-4000-8000-000000000002"_s);
}

// Checks both halves of the shortening: the document stays short with all texts at full length,
// and each listed text can still be opened whole.
TEST_F(MapPanelViewTest, EachLongTextOfThePinShowsItsStartAndOpensWhole) {
    using test_support::longText;
    // As long as a Map view allows.
    ChannelMapPin pin = makePin(1, 0, 0, longText(u"title "_s, 200));
    pin.subtitle = longText(u"subtitle "_s, 300);
    pin.address = longText(u"address "_s, 1'000);
    pin.description = longText(u"description "_s, 20'000);
    const ChannelMapPresentation presentation = presentationWith({pin});
    panel.showState(&presentation, showing(true), false);
    // Shown before the detail is filled, so that the texts are laid out at the panel's real width
    // and the document height means something.
    panel.show();
    panel.showDetail(&pin);
    QScrollArea* detail = part<QScrollArea>(u"map-pin-detail"_s);
    // Only the starts are laid out: the document is a screen or two tall, not dozens.
    EXPECT_LT(detail->widget()->height(), 3 * 480);
    // Saves a picture for looking at by eye when the variable names a folder. The result of saving
    // is not checked, so it cannot change the test's outcome.
    if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        !folder.isEmpty()) {
        panel.grab().save(QDir(folder).filePath(u"map-pin-long-text.png"_s), "PNG");
    }

    const struct {
        QString name;
        QString whole;
        // The number of characters shown before the text is opened; the title has its own limit,
        // separate from that of the longer texts.
        qsizetype longest;
    } cases[] = {
        {u"map-pin-title"_s, pin.title, longestShownName},
        {u"map-pin-address"_s, *pin.address, longestShownText},
        {u"map-pin-description"_s, *pin.description, longestShownText},
    };
    for (const auto& shown : cases) {
        test_support::expectStartThenWhole(&panel, shown.name, shown.whole, shown.longest,
                                           detail->viewport()->height());
    }
}

TEST_F(MapPanelViewTest, DetailKeepsItsScrollPositionOnlyForTheSamePin) {
    ChannelMapPin pin = makePin(1, 0, 0, u"Long read"_s);
    // A hundred lines make the document taller than the viewport, so there is something to scroll.
    pin.description = u"Line\n"_s.repeated(100);
    const ChannelMapPresentation presentation = presentationWith({pin});
    panel.showState(&presentation, showing(true), false);
    panel.show();
    panel.showDetail(&pin);
    QScrollBar* bar = part<QScrollArea>(u"map-pin-detail"_s)->verticalScrollBar();
    // Makes sure that 150 is within the bar's range; a shorter document would clamp the value and
    // the checks below would prove nothing.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(150);

    pin.title = u"Long read, updated"_s;
    panel.showDetail(&pin);
    // A refreshed pin with the same identifier keeps the reader's place, even though its title
    // changed.
    EXPECT_EQ(panel.detailOffset(), 150);

    ChannelMapPin other = pin;
    // The copy differs in its identifier alone, so the identifier must be what sends the offset
    // back to 0.
    other.id = pinUUID(2);
    panel.showDetail(&other);
    EXPECT_EQ(panel.detailOffset(), 0);
}

TEST_F(MapPanelViewTest, ListsPinsInRowsOf56PixelsWithTheirIdentifiers) {
    ChannelMapPin withSubtitle = makePin(1, 0, 0, u"Market"_s);
    withSubtitle.subtitle = u"  Open Sundays"_s;
    ChannelMapPin blankSubtitle = makePin(2, 0, 0, u"Pier"_s);
    // A line separator and a space count as blank, just like an ordinary space, so the row's text
    // is the title with no second line.
    blankSubtitle.subtitle = u"\u2028 "_s;
    // The list's rows come from setPins; the presentation built from the same pins makes showState
    // choose the list over the empty state.
    panel.setPins({withSubtitle, blankSubtitle});
    const ChannelMapPresentation presentation = presentationWith({withSubtitle, blankSubtitle});
    panel.showState(&presentation, showing(false), false);
    panel.show();

    QListView* list = part<QListView>(u"map-pin-list"_s);
    EXPECT_EQ(list->accessibleName(), u"Map pins in authored order"_s);
    const QAbstractItemModel* model = list->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), u"Market\n  Open Sundays"_s);
    EXPECT_EQ(model->index(1, 0).data().toString(), u"Pier"_s);
    EXPECT_EQ(model->index(1, 0).data(Qt::AccessibleTextRole).toString(), u"Pier"_s);
    EXPECT_EQ(model->index(0, 0).data(MapPinListModel::IdentifierRole).toString(),
              u"map-pin-00000000-0000-4000-8000-000000000001"_s);
    EXPECT_EQ(list->visualRect(model->index(0, 0)).height(), 56);
    // The second row starts where the first ends, so there is no spacing between rows.
    EXPECT_EQ(list->visualRect(model->index(1, 0)).top(), 56);

    const QFont font = list->font();
    EXPECT_EQ(MapPinCellDelegate::visibleLines(u"Pier"_s, font, 280), QStringList{u"Pier"_s});
    EXPECT_EQ(MapPinCellDelegate::visibleLines(u"Market\n  Open Sundays"_s, font, 280),
              (QStringList{u"Market"_s, u"  Open Sundays"_s}));
    // At 90 pixels the title needs more than the two lines a row can hold, so the second has to
    // end in an ellipsis.
    const QStringList wrapped = MapPinCellDelegate::visibleLines(
        u"A very long title that wraps over more lines than a row can hold at all"_s, font, 90);
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_TRUE(wrapped.last().endsWith(u'\u2026'));
}

// Selection set by the program must stay silent, or a caller that answers the signal by selecting
// a row would be told of its own change.
TEST_F(MapPanelViewTest, ReportsUserChoicesButNotItsOwnSelection) {
    std::vector<ChannelMapPin> pins;
    // Forty rows of 56 pixels are 2240 pixels, far more than the panel's 480, which leaves room
    // for the scroll offsets used below.
    for (int number = 1; number <= 40; ++number) {
        pins.push_back(makePin(number, 0, number));
    }
    panel.setPins(pins);
    const ChannelMapPresentation presentation = presentationWith(pins);
    panel.showState(&presentation, showing(false), false);
    panel.show();
    QSignalSpy selected(&panel, &MapPanelView::pinRowSelected);
    QSignalSpy clicked(&panel, &MapPanelView::pinRowClicked);

    panel.selectPinRow(pinUUID(3));
    EXPECT_EQ(panel.selectedPinRow(), pinUUID(3));
    panel.selectPinRow(pinUUID(999)); // not listed: no row
    // An unknown identifier clears the selection rather than keeping the row of pin 3.
    EXPECT_EQ(panel.selectedPinRow(), std::nullopt);
    // Leaves row 3 selected, so that the click on row 1 below is a real change of selection.
    panel.selectPinRow(pinUUID(4));
    EXPECT_EQ(selected.count(), 0);

    QListView* list = part<QListView>(u"map-pin-list"_s);
    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the list.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // Stops the test if nothing was recorded, since the first entry is read next.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toUuid(), pinUUID(2));
    ASSERT_EQ(clicked.count(), 1);
    // Clicking the selected row again is a click, not a new selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(selected.count(), 1);
    // Return on the current row is the keyboard's click.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(clicked.count(), 3);
    EXPECT_EQ(clicked.at(2).at(0).toUuid(), pinUUID(2));
    EXPECT_EQ(selected.count(), 1);

    // The list's scroll position is kept within the list and is left alone by the detail.
    panel.setListOffset(300);
    EXPECT_EQ(panel.listOffset(), 300);
    // Switches to the detail and back, which hides the list and shows it again; the offset has to
    // survive both.
    panel.showState(&presentation, showing(true), false);
    panel.showState(&presentation, showing(false), false);
    EXPECT_EQ(panel.listOffset(), 300);
    panel.setListOffset(1e9);
    EXPECT_EQ(panel.listOffset(), list->verticalScrollBar()->maximum());
    // Shows that the clamped offset really moved, and that the earlier 300 was not simply the end
    // of the list.
    EXPECT_GT(panel.listOffset(), 300);
    panel.scrollToPinRow(pinUUID(1));
    // Pin 1 is the first row, so bringing it into view from the bottom goes all the way to the
    // top.
    EXPECT_EQ(panel.listOffset(), 0);
}

TEST_F(MapPanelViewTest, ButtonsSendTheirRequests) {
    const ChannelMapPresentation none = presentationWith({});
    // No pins and a failed background put the refresh and retry buttons on screen together, so one
    // state serves both clicks.
    panel.showState(&none, showing(false), true);
    panel.show();
    QSignalSpy refresh(&panel, &MapPanelView::refreshChannelRequested);
    QSignalSpy retry(&panel, &MapPanelView::retryBackgroundRequested);
    QSignalSpy back(&panel, &MapPanelView::backRequested);
    QTest::mouseClick(part<QPushButton>(u"map-empty-refresh"_s), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(u"map-background-retry"_s), Qt::LeftButton);
    // The back button belongs to the detail, so the state changes before it is clicked.
    panel.showState(&none, showing(true), false);
    QTest::mouseClick(part<QPushButton>(u"map-back-to-pins"_s), Qt::LeftButton);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(retry.count(), 1);
    EXPECT_EQ(back.count(), 1);
    // From the keyboard, Return presses a focused button as Space does.
    QTest::keyClick(part<QPushButton>(u"map-back-to-pins"_s), Qt::Key_Return);
    QTest::keyClick(part<QPushButton>(u"map-back-to-pins"_s), Qt::Key_Space);
    // One mouse click, one Return and one Space; a key that was ignored or counted twice would
    // change the total.
    EXPECT_EQ(back.count(), 3);
    // The accessors must return the very widgets found by name, not others that look the same.
    EXPECT_EQ(panel.backButton(), part<QPushButton>(u"map-back-to-pins"_s));
    EXPECT_EQ(panel.backgroundRetry(), part<QPushButton>(u"map-background-retry"_s));
}

} // namespace
} // namespace orrisweave
