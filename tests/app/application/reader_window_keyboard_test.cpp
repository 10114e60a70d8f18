#include "app/collections/reader_collection_column_view.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/collections/reader_placement_table_view.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_focus_ring.h"
#include "app/shell/reader_key_view_loop.h"
#include "app/shell/reader_window.h"
#include "tests/app/application/assembled_reader_window_test.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <gtest/gtest.h>
#include <optional>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

// How a widget is named in a failure: its identifier, else its accessible name, else its class.
std::string nameOf(const QWidget* widget) {
    if (widget == nullptr) {
        return "nothing";
    }
    QString name = widget->objectName();
    if (name.isEmpty()) {
        name = widget->accessibleName();
    }
    if (name.isEmpty()) {
        name = QString::fromLatin1(widget->metaObject()->className());
    }
    return name.toStdString();
}

// The part of `widget` that its ancestors leave on screen, in window coordinates.
QRect shownArea(const QWidget& widget) {
    const QWidget* window = widget.window();
    QRect area(widget.mapTo(window, QPoint(0, 0)), widget.size());
    for (const QWidget* ancestor = widget.parentWidget(); ancestor != nullptr && ancestor != window;
         ancestor = ancestor->parentWidget()) {
        area &= QRect(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size());
    }
    return area & window->rect();
}

int differingPixels(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

// The assembled window worked from the keyboard, the way the platform delivers keys to it.
class ReaderWindowKeyboardTest : public AssembledReaderWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(launchActive());
        sidebar_ = window_.findChild<QWidget*>(u"sidebar-outline"_s);
        ASSERT_NE(sidebar_, nullptr);
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    // Presses the key and waits for the focus to move; a web page hands it back from its own
    // process. Null when the focus stayed.
    QWidget* press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* before = focused();
        QTest::keyClick(window_.windowHandle(), key, modifiers);
        if (!test_support::spinEventLoopUntil([before] { return focused() != before; },
                                              std::chrono::seconds(30))) {
            return nullptr;
        }
        return focused();
    }

    // The widgets Tab (or Shift+Tab) stops at from `start` until the focus is back there. Adds a
    // failure and stops when the focus stays, leaves the window or goes round without `start`.
    std::vector<QWidget*> walkRing(QWidget* start, bool forward) {
        start->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> stops{start};
        for (int presses = 0; presses < 200; ++presses) {
            QWidget* now = forward ? press(Qt::Key_Tab) : press(Qt::Key_Backtab, Qt::ShiftModifier);
            if (now == nullptr) {
                ADD_FAILURE() << "the focus stays on " << nameOf(stops.back());
                return stops;
            }
            if (now->window() != &window_) {
                ADD_FAILURE() << "the focus leaves the window for " << nameOf(now);
                return stops;
            }
            if (now == start) {
                return stops;
            }
            if (std::find(stops.begin(), stops.end(), now) != stops.end()) {
                ADD_FAILURE() << "the focus goes round " << nameOf(now) << " and never back to "
                              << nameOf(start);
                return stops;
            }
            stops.push_back(now);
        }
        ADD_FAILURE() << "no way back to " << nameOf(start);
        return stops;
    }

    // Whether the focused widget is marked where the reader looks: the picture around it
    // changes when it loses the focus, by at least a line along two of its sides (a text caret
    // is not enough; a frame, a ring or a highlighted row is).
    void expectVisibleFocus(QWidget* widget) {
        SCOPED_TRACE(nameOf(widget));
        ASSERT_EQ(focused(), widget);
        EXPECT_TRUE(widget->isVisible());
        const QRect shown = shownArea(*widget);
        ASSERT_FALSE(shown.isEmpty()) << "the focused widget is out of sight";
        const QImage focusedPicture = window_.grab().toImage();
        widget->clearFocus();
        const QImage unfocusedPicture = window_.grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), widget);
        const QRect around =
            shown.adjusted(-4, -4, 4, 4) & QRect(QPoint(0, 0), focusedPicture.size());
        EXPECT_GE(differingPixels(focusedPicture, unfocusedPicture, around),
                  shown.width() + shown.height());
    }

    // With ORRISWEAVE_SCREENSHOT_DIRECTORY set, saves the window as <name>.png there.
    void saveScreenshot(const QString& name) {
        const QString directory = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        if (!directory.isEmpty()) {
            window_.grab().save(QDir(directory).filePath(name + u".png"_s), "PNG");
        }
    }

    // One interface of a starter Channel, as the keyboard reaches it.
    struct InterfaceCase {
        QString channel;
        QString view;
        // What shows once the interface has settled: offline, a web page's load fails and
        // brings its Retry button.
        QString settled;
        // Keys pressed from the interface's first stop to open a detail pane, and the widget
        // of that pane that shows then.
        std::vector<Qt::Key> open;
        QString detail;
    };

    static std::vector<InterfaceCase> interfaceCases() {
        return {
            {u"Reader's Companion"_s, u"Shelf"_s, {}, {}, {}},
            // A book's details: Home opens the first collection beside, Right goes there and
            // Home selects its first book.
            {u"Reader's Companion"_s,
             u"Shelf"_s,
             {},
             {Qt::Key_Home, Qt::Key_Right, Qt::Key_Home},
             u"destination-url"_s},
            {u"Reader's Companion"_s, u"Reading List"_s, {}, {}, {}},
            {u"Reader's Companion"_s, u"Reading List"_s, {}, {Qt::Key_Home}, u"destination-url"_s},
            {u"Reader's Companion"_s, u"Notes"_s, u"article-retry"_s, {}, {}},
            {u"Reader's Companion"_s, u"Search"_s, {}, {}, {}},
            {u"Reader's Companion"_s, u"About Channels"_s, u"article-retry"_s, {}, {}},
            {u"Coastal Almanac"_s, u"Lighthouses"_s, {}, {}, {}},
            {u"Coastal Almanac"_s, u"Walks"_s, {}, {}, {}},
            {u"Coastal Almanac"_s, u"Charts"_s, {}, {}, {}},
        };
    }

    // Shows the case's interface, waits for it to settle and opens its detail pane; its
    // widget, or null after a failure.
    QWidget* showSettled(const InterfaceCase& item) {
        show(item.channel, item.view);
        if (content_->activeInterface() == nullptr) {
            return nullptr;
        }
        QWidget* interface = content_->activeInterface()->widget();
        if (!item.settled.isEmpty()) {
            const bool settled = test_support::spinEventLoopUntil(
                [&] {
                    auto* shown = interface->findChild<QWidget*>(item.settled);
                    return shown != nullptr && shown->isVisible();
                },
                std::chrono::seconds(60));
            EXPECT_TRUE(settled) << item.settled.toStdString() << " never shows";
            if (!settled) {
                return nullptr;
            }
        }
        if (!item.open.empty()) {
            const std::vector<QWidget*> stops = readerKeyViewStops(window_);
            const auto first = std::find_if(stops.begin(), stops.end(), [interface](QWidget* stop) {
                return interface->isAncestorOf(stop);
            });
            EXPECT_NE(first, stops.end()) << "no stop in the interface";
            if (first == stops.end()) {
                return nullptr;
            }
            (*first)->setFocus(Qt::TabFocusReason);
            for (const Qt::Key key : item.open) {
                QTest::keyClick(window_.windowHandle(), key);
            }
            const bool opened = test_support::spinEventLoopUntil([&] {
                auto* shown = interface->findChild<QWidget*>(item.detail);
                return shown != nullptr && shown->isVisible();
            });
            EXPECT_TRUE(opened) << item.detail.toStdString() << " never shows";
            if (!opened) {
                return nullptr;
            }
        }
        return interface;
    }

    QWidget* sidebar_ = nullptr;
};

TEST_F(ReaderWindowKeyboardTest, TabGoesRoundTheWholeWindowBothWaysAndMarksEveryStop) {
    for (const InterfaceCase& item : interfaceCases()) {
        SCOPED_TRACE(QString(item.view + u' ' + item.detail).toStdString());
        QWidget* interface = showSettled(item);
        ASSERT_NE(interface, nullptr);

        const std::vector<QWidget*> forward = walkRing(sidebar_, true);
        const std::vector<QWidget*> backward = walkRing(sidebar_, false);

        // Every stop shows where the focus is.
        for (QWidget* stop : forward) {
            stop->setFocus(Qt::TabFocusReason);
            expectVisibleFocus(stop);
        }
        // Shift+Tab visits the same stops the other way round.
        std::vector<std::string> forwardNames;
        for (const QWidget* stop : forward) {
            forwardNames.push_back(nameOf(stop));
        }
        std::vector<std::string> backwardNames{nameOf(backward.front())};
        for (auto stop = backward.rbegin(); stop + 1 != backward.rend(); ++stop) {
            backwardNames.push_back(nameOf(*stop));
        }
        EXPECT_EQ(forwardNames, backwardNames);
        if (!item.detail.isEmpty()) {
            auto* detail = interface->findChild<QWidget*>(item.detail);
            ASSERT_NE(detail, nullptr);
            EXPECT_NE(std::find(forward.begin(), forward.end(), detail), forward.end())
                << "Tab never reaches " << nameOf(detail);
            // The ring stands around the detail, not over what it shows.
            detail->setFocus(Qt::TabFocusReason);
            auto* ring = window_.findChild<ReaderFocusRing*>();
            ASSERT_NE(ring, nullptr);
            ASSERT_EQ(ring->framedWidget(), detail);
            const QImage framed = window_.grab().toImage();
            ring->hide();
            const QImage bare = window_.grab().toImage();
            ring->show();
            EXPECT_EQ(differingPixels(framed, bare, shownArea(*detail)), 0)
                << "the ring covers part of " << nameOf(detail);
            EXPECT_GT(differingPixels(framed, bare,
                                      shownArea(*detail).adjusted(
                                          -ReaderFocusRing::outset, -ReaderFocusRing::outset,
                                          ReaderFocusRing::outset, ReaderFocusRing::outset)),
                      0);
        }
        const auto inside =
            std::find_if(forward.begin(), forward.end(),
                         [interface](QWidget* stop) { return interface->isAncestorOf(stop); });
        ASSERT_NE(inside, forward.end()) << "Tab never enters the interface";
        (*inside)->setFocus(Qt::TabFocusReason);
        saveScreenshot(item.view.toLower().replace(u' ', u'-') +
                       (item.detail.isEmpty() ? QString() : u"-detail"_s) + u"-keyboard-focus"_s);
        // The order is the window's, as the reader sees it: the toolbar, the sidebar, the
        // content; so from the sidebar the toolbar's stops come last.
        const auto inToolbar = [this](const QWidget* stop) {
            auto* toolbar = window_.findChild<QToolBar*>();
            return toolbar != nullptr && toolbar->isAncestorOf(stop);
        };
        const auto toolbarStart = std::find_if(forward.begin(), forward.end(), inToolbar);
        EXPECT_TRUE(std::all_of(toolbarStart, forward.end(), inToolbar))
            << "Tab leaves the toolbar for the content before it comes back to the sidebar";
        if (auto* search = window_.findChild<QWidget*>(u"reader-search-input"_s);
            search != nullptr && search->isVisible()) {
            EXPECT_NE(std::find(forward.begin(), forward.end(), search), forward.end())
                << "Tab never reaches the search field";
        }
    }
}

TEST_F(ReaderWindowKeyboardTest, EveryStopIsANamedNodeOfTheAccessibilityTreeAndNoneReadsMarkup) {
    for (const InterfaceCase& item : interfaceCases()) {
        SCOPED_TRACE(QString(item.view + u' ' + item.detail).toStdString());
        ASSERT_NE(showSettled(item), nullptr);
        // What a screen reader finds: every place Tab stops at, with its name.
        const std::vector<QAccessibleInterface*> tree = test_support::accessibleTree(window_);
        for (QWidget* stop : readerKeyViewStops(window_)) {
            // A web page's surface: the page's own accessibility tree comes from the web engine.
            if (stop->inherits("QQuickWidget")) {
                continue;
            }
            QAccessibleInterface* own = QAccessible::queryAccessibleInterface(stop);
            EXPECT_NE(std::find(tree.begin(), tree.end(), own), tree.end())
                << nameOf(stop) << " is not in the accessibility tree";
            EXPECT_FALSE(test_support::accessibleNameOf(stop).trimmed().isEmpty())
                << nameOf(stop) << " has no accessible name";
        }
        for (const std::string& fault : test_support::accessibilityFaults(window_)) {
            ADD_FAILURE() << fault;
        }
    }
}

TEST_F(ReaderWindowKeyboardTest, F6GoesFromPartToPartOfTheWindowAndShiftF6Back) {
    // An interface of one pane; panes beside each other are each a part of their own.
    show(u"Coastal Almanac"_s, u"Charts"_s);
    auto* toolbar = window_.findChild<QToolBar*>();
    auto* split = window_.findChild<ReaderMainSplitter*>();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(split, nullptr);
    const auto part = [&](const QWidget* widget) -> std::string {
        if (widget == nullptr) {
            return "nothing";
        }
        for (const auto& [name, holder] :
             {std::pair{"toolbar", static_cast<QWidget*>(toolbar)},
              std::pair{"sidebar", split->sidebar()}, std::pair{"content", split->content()}}) {
            if (holder == widget || holder->isAncestorOf(widget)) {
                return name;
            }
        }
        return "elsewhere: " + nameOf(widget);
    };
    sidebar_->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(part(press(Qt::Key_F6)), "content");
    EXPECT_EQ(part(press(Qt::Key_F6)), "toolbar");
    EXPECT_EQ(part(press(Qt::Key_F6)), "sidebar");
    EXPECT_EQ(focused(), sidebar_);
    EXPECT_EQ(part(press(Qt::Key_F6, Qt::ShiftModifier)), "toolbar");
    EXPECT_EQ(part(press(Qt::Key_F6, Qt::ShiftModifier)), "content");
    EXPECT_EQ(part(press(Qt::Key_F6, Qt::ShiftModifier)), "sidebar");
}

TEST_F(ReaderWindowKeyboardTest, TheArrowKeysMoveThroughTheColumnBrowserAndTabLeavesIt) {
    show(u"Reader's Companion"_s, u"Shelf"_s);
    auto* browser = window_.findChild<ReaderCollectionViewController*>();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->isAncestorOf(content_->activeInterface()->widget()) ||
                browser == content_->activeInterface()->widget());
    const auto column = [browser](int index) {
        ReaderCollectionColumnView* view = browser->columnView(index);
        return view != nullptr ? view->tableView() : nullptr;
    };

    // Tab from the sidebar stops first at the column browser's table.
    sidebar_->setFocus(Qt::OtherFocusReason);
    QWidget* entered = nullptr;
    for (int presses = 0; presses < 40 && entered == nullptr; ++presses) {
        QWidget* now = press(Qt::Key_Tab);
        ASSERT_NE(now, nullptr) << "the focus stays";
        entered = browser->isAncestorOf(now) ? now : nullptr;
    }
    ASSERT_NE(entered, nullptr) << "Tab never enters Browse";
    ReaderPlacementTableView* first = column(0);
    ASSERT_EQ(entered, first) << "Tab enters Browse at " << nameOf(entered);

    // Up and Down move the selection; a collection row opens its column beside.
    QTest::keyClick(window_.windowHandle(), Qt::Key_Home);
    EXPECT_EQ(first->selectedRow(), 0);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(first->selectedRow(), 1);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Up);
    EXPECT_EQ(first->selectedRow(), 0);
    ASSERT_EQ(browser->columnCount(), 2);
    EXPECT_EQ(focused(), first);

    // Right goes into the opened column, Left back; Return opens the collection again.
    EXPECT_EQ(press(Qt::Key_Right), column(1));
    saveScreenshot(u"browse-keyboard-focus"_s);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(column(1)->selectedRow(), 0);
    EXPECT_EQ(press(Qt::Key_Left), first);
    EXPECT_EQ(press(Qt::Key_Return), column(1));

    // Tab leaves the columns, and Shift+Tab comes back to the column it left.
    QWidget* after = press(Qt::Key_Tab);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(qobject_cast<ReaderPlacementTableView*>(after), nullptr) << nameOf(after);
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), column(1));
}

} // namespace
} // namespace orrisweave
