/*
 * Runs the assembled reader window with the starter Channels and checks what a screen reader and
 * the keyboard meet in it, then the contrast of its drawn texts. The fixture's SetUp launches the
 * window, makes it active and keeps its toolbar and sidebar, which the tests use to press buttons
 * and to tell panes apart. Each test walks a table of cases through that one window, so a case has
 * to close what it opened before the next begins. Changes of state settle through the event loop,
 * hence the waits between an action and the checks that depend on it. The contrast test grabs the
 * window as a picture and compares text colours with the pixels behind them.
 */
#include "app/collections/reader_detail_view_controller.h"
#include "app/interface-views/event_detail_view_controller.h"
#include "app/reading-views/article_reader_view_controller.h"
#include "app/shell/about_dialog.h"
#include "app/shell/reader_key_view_loop.h"
#include "app/shell/reader_popover.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_toolbar_items.h"
#include "app/shell/sidebar_cell_view.h"
#include "tests/app/application/assembled_reader_window_test.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <functional>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::spinEventLoopUntil;

// `colour` as it shows over the opaque `ground`.
QColor shownOver(const QColor& colour, const QColor& ground) {
    // Plain alpha blending per channel: a black channel (0) at alpha 0.6 over white (1) gives 0 *
    // 0.6 + 1 * 0.4 = 0.4. Contrast is defined between opaque colours, so a translucent text
    // colour has to be mixed with its ground before it is measured.
    const double alpha = colour.alphaF();
    const auto mix = [alpha](double over, double under) {
        return over * alpha + under * (1 - alpha);
    };
    // No alpha is passed, so the result is opaque; that holds only because `ground` is opaque too.
    return QColor::fromRgbF(static_cast<float>(mix(colour.redF(), ground.redF())),
                            static_cast<float>(mix(colour.greenF(), ground.greenF())),
                            static_cast<float>(mix(colour.blueF(), ground.blueF())));
}

// Names a widget for failure messages: its object name, or its class name when it has none. Null
// is accepted because QApplication::focusWidget() and QWidget::focusWidget() may return it.
std::string describe(const QWidget* widget) {
    if (widget == nullptr) {
        return "nothing";
    }
    const QString name = widget->objectName();
    return (name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name)
        .toStdString();
}

// The assembled window as a screen-reader user meets it: what each focusable node is called,
// where the focus goes back to, and where F6 goes.
class ReaderAccessibilityTest : public AssembledReaderWindowTest {
protected:
    // Launches and activates the window before any test body runs. The order matters: activation
    // is asked for only once the window is exposed, and focus checks need the window active. A
    // failed ASSERT here keeps the test body from running, so tests may use toolbar_ and sidebar_
    // without checking them again.
    void SetUp() override {
        launch(QSize(1280, 800));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        window_.activateWindow();
        ASSERT_TRUE(
            spinEventLoopUntil([this] { return QApplication::activeWindow() == &window_; }));
        toolbar_ = window_.findChild<QToolBar*>();
        sidebar_ = window_.findChild<QWidget*>(u"sidebar-outline"_s);
        ASSERT_NE(toolbar_, nullptr);
        ASSERT_NE(sidebar_, nullptr);
    }

    // Finds the action by its object name and returns the widget the toolbar made for it. The
    // result is null when no action has that name, and also when the action has no widget, so
    // callers assert on it before clicking.
    QWidget* toolbarButton(const QString& identifier) const {
        for (QAction* action : toolbar_->actions()) {
            if (action->objectName() == identifier) {
                return toolbar_->widgetForAction(action);
            }
        }
        return nullptr;
    }

    // What a screen reader would miss in `root`: faults of the audit, and stops without a name.
    static void expectEveryFocusableNodeNamed(QWidget& root) {
        // Faults are added as non-fatal failures, so one run lists all that the audit found in
        // `root` and the calling loop goes on to its next case.
        for (const std::string& fault : test_support::accessibilityFaults(root)) {
            ADD_FAILURE() << fault;
        }
    }

    // Both belong to window_; they are borrowed here and set once in SetUp.
    QToolBar* toolbar_ = nullptr;
    QWidget* sidebar_ = nullptr;
};

// ---- Names

TEST_F(ReaderAccessibilityTest, EveryStarterInterfaceNamesEachFocusableNodeAndEachStop) {
    struct Case {
        QString label;
        std::function<void()> select;
    };
    // The cases are gathered in full before the first is selected, so selecting a Channel cannot
    // disturb the loops that read the manager's lists.
    std::vector<Case> cases{{u"Welcome"_s, [this] {
                                 manager_.setSidebarSelection(ChannelSidebarSelection::welcome());
                             }}};
    for (const Channel& channel : manager_.channels()) {
        // The ids are copied and captured by value because the closures run after these loops have
        // ended, when `channel` and `view` no longer exist.
        const QUuid id = channel.id;
        cases.push_back(
            {channel.name + u" Home"_s, [this, id] { manager_.selectChannel(id, std::nullopt); }});
        for (const ChannelView& view : manager_.sidebarViews(id)) {
            const QUuid viewID = view.id;
            cases.push_back({channel.name + u' ' + view.name,
                             [this, id, viewID] { manager_.selectChannel(id, viewID); }});
        }
    }
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label.toStdString());
        item.select();
        QApplication::processEvents();
        // The stops are asked for anew after each selection, since the shown interface decides
        // which widgets the focus can reach.
        for (QWidget* stop : readerKeyViewStops(window_)) {
            QWidget* target = stop;
            // A widget with a focus proxy hands its focus on, and a proxy may have one of its own,
            // so the chain is followed to the widget that really takes the keyboard. A name on
            // either end is enough: the check fails only when both are blank after trimming.
            while (target->focusProxy() != nullptr) {
                target = target->focusProxy();
            }
            EXPECT_FALSE(test_support::accessibleNameOf(stop).trimmed().isEmpty() &&
                         test_support::accessibleNameOf(target).trimmed().isEmpty())
                << describe(stop) << " is a stop without a name";
        }
        expectEveryFocusableNodeNamed(window_);
    }
}

TEST_F(ReaderAccessibilityTest, EveryPopoverIsADialogNamedByItsTitleWithItsControlsNamed) {
    struct Case {
        QString channel;
        QString view;
        QString button;
        QString popover;
        QString title;
    };
    // One popover carries a fixed title, the other the title of the view it belongs to; the table
    // states both the object name to look for and the title expected.
    for (const Case& item : {Case{u"Coastal Almanac"_s, u"Charts"_s, toolbar_item::downloads,
                                  u"downloads-popover"_s, u"Downloads"_s},
                             Case{u"Coastal Almanac"_s, u"Lighthouses"_s, toolbar_item::mapPins,
                                  u"reader-popover"_s, u"Lighthouses"_s}}) {
        SCOPED_TRACE(item.view.toStdString());
        show(item.channel, item.view);
        QWidget* button = toolbarButton(item.button);
        ASSERT_NE(button, nullptr);
        // A click on a disabled button does nothing, so the test waits for the shown view to
        // enable it first.
        ASSERT_TRUE(spinEventLoopUntil([button] { return button->isEnabled(); }));
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* popover = nullptr;
        ASSERT_TRUE(spinEventLoopUntil([&] {
            // The panels are searched again on each turn of the wait, because the popover may not
            // exist yet at the click. Hidden panels are passed over, so one left from an earlier
            // case cannot be taken for the new one.
            const auto panels = window_.findChildren<ReaderPopoverPanel*>();
            for (ReaderPopoverPanel* panel : panels) {
                if (panel->objectName() == item.popover && panel->isVisible()) {
                    popover = panel;
                }
            }
            return popover != nullptr;
        }));
        QAccessibleInterface* own = QAccessible::queryAccessibleInterface(popover);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->role(), QAccessible::Dialog);
        EXPECT_EQ(own->text(QAccessible::Name), item.title);
        expectEveryFocusableNodeNamed(*popover);
        // Where the focus first lands in it is named too.
        if (QWidget* focus = popover->focusWidget()) {
            EXPECT_FALSE(test_support::accessibleNameOf(focus).trimmed().isEmpty())
                << describe(focus);
        }
        popover->close();
    }
}

TEST_F(ReaderAccessibilityTest, EveryDialogNamesEachFocusableNodeAndTiesItsLabels) {
    struct Case {
        QString label;
        std::function<void()> open;
    };
    for (const Case& item : {
             Case{u"About"_s,
                  [this] {
                      ReaderSheetTracker::forWindow(&window_).present(new ReaderAboutDialog);
                  }},
             Case{u"Add Channel"_s, [this] { management_.addChannel(); }},
             Case{u"Remove Channel"_s, [this] { management_.deleteChannel(); }},
         }) {
        SCOPED_TRACE(item.label.toStdString());
        item.open();
        // Waiting both for the sheet to attach and, after reject(), for it to go keeps the cases
        // apart: otherwise attachedSheet() could still return the previous case's dialog.
        ASSERT_TRUE(spinEventLoopUntil([this] { return hasAttachedSheet(&window_); }));
        QDialog* sheet = attachedSheet(&window_);
        expectEveryFocusableNodeNamed(*sheet);
        sheet->reject();
        ASSERT_TRUE(spinEventLoopUntil([this] { return !hasAttachedSheet(&window_); }));
    }

    // The address field is named by the prompt above it, which labels it.
    management_.addChannel();
    ASSERT_TRUE(spinEventLoopUntil([this] { return hasAttachedSheet(&window_); }));
    QWidget* field = attachedSheet(&window_)->findChild<QWidget*>(u"add-channel-address"_s);
    ASSERT_NE(field, nullptr);
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(field);
    EXPECT_EQ(own->text(QAccessible::Name), u"Enter the HTTPS address of a Channel."_s);
    // Asks only for relations of the Label kind. Each entry pairs the related object with its
    // relation, so `first().first` is the label itself, whose text must equal the field's name.
    const auto labels = own->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->text(QAccessible::Name),
              u"Enter the HTTPS address of a Channel."_s);
    attachedSheet(&window_)->reject();
}

// ---- Where the focus goes

TEST_F(ReaderAccessibilityTest, ClosingASheetOrPopoverGivesTheFocusBackToWhatOpenedIt) {
    struct Case {
        QString view;
        QString button;
    };
    for (const Case& item : {Case{u"Charts"_s, toolbar_item::addChannel},
                             Case{u"Charts"_s, toolbar_item::downloads}}) {
        SCOPED_TRACE(item.button.toStdString());
        show(u"Coastal Almanac"_s, item.view);
        QWidget* button = toolbarButton(item.button);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(spinEventLoopUntil([button] { return button->isEnabled(); }));
        window_.activateWindow();
        ASSERT_TRUE(
            spinEventLoopUntil([this] { return QApplication::activeWindow() == &window_; }));
        // The button gets the focus explicitly so that there is a known place to return to; the
        // assertion after it stops the case if the button did not accept the focus.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button);

        // The key goes to the native window rather than to the button, so Qt routes it to the
        // focus widget as it does for a real key press.
        QTest::keyClick(window_.windowHandle(), Qt::Key_Space);
        QWidget* opened = nullptr;
        ASSERT_TRUE(spinEventLoopUntil([&] {
            // The kind of window opened differs by case, so any visible top-level dialog or
            // popover panel other than the main window counts.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top != &window_ && top->isVisible() &&
                    (qobject_cast<QDialog*>(top) != nullptr ||
                     qobject_cast<ReaderPopoverPanel*>(top) != nullptr)) {
                    opened = top;
                }
            }
            return opened != nullptr;
        })) << "nothing opened";
        QTest::keyClick(opened->windowHandle(), Qt::Key_Escape);
        ASSERT_TRUE(spinEventLoopUntil([opened] { return !opened->isVisible(); }));
        // The window's focus, which the keyboard has again once the window is active.
        EXPECT_TRUE(spinEventLoopUntil([this, button] { return window_.focusWidget() == button; }))
            << "the focus is on " << describe(window_.focusWidget());
    }
}

TEST_F(ReaderAccessibilityTest, F6VisitsEveryPaneOfTheInterfaceAndShiftF6GoesBack) {
    struct Case {
        QString channel;
        QString view;
        // Keys pressed on the interface's first stop to show a detail beside the list.
        std::vector<Qt::Key> open;
        // The panes that successive F6 presses reach, starting from the sidebar. The last entry is
        // the sidebar again, and the second is the pane that must have a stop before the walk
        // starts.
        std::vector<std::string> parts;
    };
    // Maps a focused widget to the name of its pane. isAncestorOf() is false for the widget
    // itself, so toolbar and sidebar are also compared directly. Anything in the content that lies
    // in no detail or article counts as the list; a widget outside all of these is described, so a
    // failure shows where the focus went.
    const auto where = [this](QWidget* widget) -> std::string {
        if (widget == nullptr) {
            return "nothing";
        }
        if (widget == toolbar_ || toolbar_->isAncestorOf(widget)) {
            return "toolbar";
        }
        if (widget == sidebar_ || sidebar_->isAncestorOf(widget)) {
            return "sidebar";
        }
        // Climbs from the widget through its parents, so the innermost detail or article around it
        // decides the pane.
        for (QWidget* step = widget; step != nullptr; step = step->parentWidget()) {
            if (qobject_cast<ReaderDetailViewController*>(step) != nullptr ||
                qobject_cast<EventDetailViewController*>(step) != nullptr) {
                return "detail";
            }
            if (qobject_cast<ArticleReaderViewController*>(step) != nullptr) {
                return "article";
            }
        }
        return content_->isAncestorOf(widget) ? "list" : "elsewhere: " + describe(widget);
    };
    for (const Case& item : {
             Case{u"Reader's Companion"_s,
                  u"Shelf"_s,
                  {Qt::Key_Home, Qt::Key_Right, Qt::Key_Home},
                  {"list", "detail", "toolbar", "sidebar"}},
             Case{u"Reader's Companion"_s,
                  u"Reading List"_s,
                  {Qt::Key_Home},
                  {"list", "detail", "toolbar", "sidebar"}},
             Case{u"Reader's Companion"_s,
                  u"Notes"_s,
                  {},
                  {"list", "article", "toolbar", "sidebar"}},
             Case{u"Coastal Almanac"_s,
                  u"Walks"_s,
                  {Qt::Key_Home},
                  {"list", "detail", "toolbar", "sidebar"}},
         }) {
        SCOPED_TRACE(item.view.toStdString());
        show(item.channel, item.view);
        QWidget* interface = content_->activeInterface()->widget();
        if (!item.open.empty()) {
            const std::vector<QWidget*> stops = readerKeyViewStops(window_);
            // Stops come in the window's focus order and may include the toolbar and sidebar; the
            // first one inside the interface is where the opening keys have to go.
            const auto first = std::find_if(stops.begin(), stops.end(), [interface](QWidget* stop) {
                return interface->isAncestorOf(stop);
            });
            ASSERT_NE(first, stops.end());
            (*first)->setFocus(Qt::TabFocusReason);
            for (const Qt::Key key : item.open) {
                QTest::keyClick(window_.windowHandle(), key);
            }
        }
        // The detail (or the article's Retry, offline) shows once the interface has settled.
        ASSERT_TRUE(spinEventLoopUntil(
            [&] {
                // Checked through the key stops rather than visibility, because F6 needs a pane
                // that can take the focus.
                const std::vector<QWidget*> stops = readerKeyViewStops(window_);
                return std::any_of(stops.begin(), stops.end(),
                                   [&](QWidget* stop) { return where(stop) == item.parts[1]; });
            },
            std::chrono::seconds(60)))
            << item.parts[1] << " never has a stop";

        // A fixed start makes the expected order exact: the first F6 must leave the sidebar for
        // the list.
        sidebar_->setFocus(Qt::OtherFocusReason);
        std::vector<std::string> forward;
        for (size_t i = 0; i < item.parts.size(); ++i) {
            QTest::keyClick(window_.windowHandle(), Qt::Key_F6);
            forward.push_back(where(QApplication::focusWidget()));
        }
        EXPECT_EQ(forward, item.parts);
        std::vector<std::string> backward;
        for (size_t i = 0; i < item.parts.size(); ++i) {
            QTest::keyClick(window_.windowHandle(), Qt::Key_F6, Qt::ShiftModifier);
            backward.push_back(where(QApplication::focusWidget()));
        }
        // The forward walk ends on the sidebar, so going back starts there: the parts are reversed
        // without their last entry and the sidebar is added at the end. For list, detail, toolbar,
        // sidebar that gives toolbar, detail, list, sidebar.
        std::vector<std::string> expectedBack(item.parts.rbegin() + 1, item.parts.rend());
        expectedBack.push_back("sidebar");
        EXPECT_EQ(backward, expectedBack);
    }
}

// ---- Contrast

TEST_F(ReaderAccessibilityTest, MenuHighlightAndSecondaryTextsReadAtFourAndAHalfToOne) {
    // A menu's current item: the highlighted text on the highlight.
    QMenu menu(&window_);
    const QPalette menuColours = menu.palette();
    // 4.5 to 1 is the WCAG AA minimum for text of normal size.
    EXPECT_GE(test_support::wcagContrast(menuColours.color(QPalette::HighlightedText),
                                         menuColours.color(QPalette::Highlight)),
              4.5);

    // The secondary texts (dates, summaries, help) on what they are drawn on.
    struct Screen {
        QString label;
        std::function<void()> select;
    };
    for (const Screen& screen : {
             Screen{u"Welcome"_s,
                    [this] { manager_.setSidebarSelection(ChannelSidebarSelection::welcome()); }},
             Screen{u"Notes"_s, [this] { show(u"Reader's Companion"_s, u"Notes"_s); }},
         }) {
        SCOPED_TRACE(screen.label.toStdString());
        screen.select();
        QApplication::processEvents();
        const QImage picture = window_.grab().toImage();
        int measured = 0;
        for (QLabel* label : window_.findChildren<QLabel*>()) {
            // The foreground role marks the secondary labels. Hidden and empty ones are skipped,
            // as they draw no text to measure.
            if (!label->isVisible() || label->foregroundRole() != QPalette::PlaceholderText ||
                label->text().isEmpty()) {
                continue;
            }
            SCOPED_TRACE(label->text().left(60).toStdString());
            // The label's top-left pixel stands for its background, which holds as long as no
            // glyph or border is drawn in that corner.
            const QColor ground = picture.pixelColor(label->mapTo(&window_, QPoint(0, 0)));
            const QColor text = shownOver(label->palette().color(label->foregroundRole()), ground);
            EXPECT_GE(test_support::wcagContrast(text, ground), 4.5)
                << text.name().toStdString() << " on " << ground.name().toStdString();
            ++measured;
        }
        // Without a minimum count the loop would pass when no label matched the filter.
        EXPECT_GE(measured, 2);
    }

    // The agenda draws its rows' dates, times and places itself, in its secondary colour.
    show(u"Coastal Almanac"_s, u"Walks"_s);
    QApplication::processEvents();
    auto* agenda = window_.findChild<QAbstractItemView*>(u"events-agenda"_s);
    ASSERT_NE(agenda, nullptr);
    ASSERT_GE(agenda->model()->rowCount(), 2);
    const QImage agendaPicture = window_.grab().toImage();
    const QColor secondary = agenda->palette().color(QPalette::PlaceholderText);
    int rows = 0;
    // Stops after four measured rows; skipped rows do not count towards the four.
    for (int row = 0; row < agenda->model()->rowCount() && rows < 4; ++row) {
        const QModelIndex index = agenda->model()->index(row, 0);
        const QRect area = agenda->visualRect(index);
        // A selected row is drawn on another ground, and a row that is empty or partly scrolled
        // out has no dependable corner pixel in the picture.
        if (agenda->selectionModel()->isSelected(index) || area.isEmpty() ||
            !agenda->viewport()->rect().contains(area)) {
            continue;
        }
        SCOPED_TRACE(row);
        // visualRect() is in viewport coordinates, so the corner is mapped from the viewport, not
        // from the view, whose frame would shift it.
        const QColor ground =
            agendaPicture.pixelColor(agenda->viewport()->mapTo(&window_, area.topLeft()));
        const QColor text = shownOver(secondary, ground);
        EXPECT_GE(test_support::wcagContrast(text, ground), 4.5)
            << text.name().toStdString() << " on " << ground.name().toStdString();
        ++rows;
    }
    EXPECT_GE(rows, 2);

    manager_.setSidebarSelection(ChannelSidebarSelection::welcome());
    QApplication::processEvents();
    int headers = 0;
    for (SidebarCellView* cell : window_.findChildren<SidebarCellView*>()) {
        if (!cell->isVisible() || !cell->isStatus()) {
            continue;
        }
        SCOPED_TRACE(cell->titleLabel()->text().toStdString());
        // The picture is taken after the cell is known to be visible, and its corner pixel again
        // serves as the ground for the title's colour.
        const QImage picture = window_.grab().toImage();
        const QColor ground = picture.pixelColor(cell->mapTo(&window_, QPoint(0, 0)));
        EXPECT_GE(test_support::wcagContrast(cell->titleLabel()->textColor(), ground), 4.5)
            << cell->titleLabel()->textColor().name().toStdString() << " on "
            << ground.name().toStdString();
        ++headers;
    }
    EXPECT_GE(headers, 2);
}

} // namespace
} // namespace orrisweave
