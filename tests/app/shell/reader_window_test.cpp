/*
 * Drives the reader's window, menus, sheets and delegate through launch, use and quitting, and
 * checks window fitting, key handling and sleep signals on their own. Tests on the start-up
 * fixture first build the parts with makeDelegate, then call applicationDidFinishLaunching, and
 * then act through the delegate, the menu actions or simulated input. Channel data goes into a
 * temporary folder per test, which the environment names before the manager is built. Results that
 * arrive through the event loop are awaited with spinEventLoopUntil rather than read at once. The
 * quitting tests run the real application loop and compare the exit status, and the logind tests
 * talk over a private bus.
 */
#include "app/management/channel_manager.h"
#include "app/shell/application_bootstrap_part.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/reader_application_delegate.h"
#include "app/shell/reader_focus_ring.h"
#include "app/shell/reader_main_menu.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_window.h"
#include "app/shell/reader_window_alert_presenter.h"
#include "app/shell/system_sleep_monitor.h"
#include "app/shell/termination_request_watcher.h"
#include "core/library/installation_storage.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusMessage>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::findByName;
using test_support::ScopedEnvironmentVariable;
using test_support::spinEventLoopUntil;

// Keeps the moves in the order they were asked for and answers true each time, so a key test can
// tell both that a key was taken and which move it became.
class RecordingNavigation final : public ReaderNavigationRequests {
public:
    bool navigate(ReaderNavigationMove move) override {
        moves.push_back(move);
        return true;
    }
    std::vector<ReaderNavigationMove> moves;
};

// The start-up's bootstrap, counted.
class CountingBootstrap final : public ReaderApplicationBootstrapping {
public:
    // The counters are shared with the fixture, so a test can read them whether or not the
    // bootstrap that raised them still exists.
    explicit CountingBootstrap(std::shared_ptr<int> starts, std::shared_ptr<int> syncs)
        : starts_(std::move(starts)), syncs_(std::move(syncs)) {}
    void start() override { ++*starts_; }
    void startMembershipSync() override { ++*syncs_; }

private:
    std::shared_ptr<int> starts_;
    std::shared_ptr<int> syncs_;
};

// A window, a manager over a storage folder of its own, the management controller, the main
// menu and the delegate, launched as the application launches them.
class ReaderStartUpTest : public ::testing::Test {
protected:
    // The variable takes its value from folder_, so folder_ has to be declared, and thus built,
    // before storage_. Both come before the manager, which is therefore constructed with the
    // variable already set.
    ReaderStartUpTest()
        : storage_("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(folder_.path())) {}

    // The delegate holds references to the window, the manager and the controller, so it goes
    // first. The manager is a plain member that outlives this body, so its pointer to the
    // presenter is cleared before the presenter is destroyed. The controller and the presenter
    // were both given the window, which goes last.
    ~ReaderStartUpTest() override {
        delegate.reset();
        manager.setAlertPresenter(nullptr);
        alerts.reset();
        controller.reset();
        window.reset();
    }

    // `testRun` keeps the marker of a test run in the delegate's environment.
    // `applicationBootstrap` uses the application's own bootstrap instead of a counting one.
    // `asksWithoutDisplay` shows the unsaved-changes alert on the offscreen platform too.
    // A test run's window, launched, shown and active, so that keys reach it.
    bool launchActiveWindow() {
        // The counting bootstrap and the test-run marker keep this launch free of background
        // refresh, so the tests that send keys deal with the window and its sheets alone.
        makeDelegate(true);
        delegate->applicationDidFinishLaunching();
        if (!test_support::showAndExpose(window.get())) {
            return false;
        }
        window->activateWindow();
        // Activation is a request that the platform answers through the event loop, so the window
        // is not active when activateWindow returns. Callers assert this result, because keys sent
        // to an inactive window would prove nothing.
        return spinEventLoopUntil([this] { return QApplication::activeWindow() == window.get(); });
    }

    // Builds the parts in the order they depend on each other and launches nothing, so a test can
    // still act before the launch. With testRun false and no other flag, the delegate launches as
    // usual but with a bootstrap that merely counts its calls.
    void makeDelegate(bool testRun, bool applicationBootstrap = false,
                      bool asksWithoutDisplay = false) {
        window = std::make_unique<ReaderWindow>();
        controller = std::make_unique<ChannelManagementController>(window.get());
        alerts = std::make_unique<ReaderWindowAlertPresenter>(window.get());
        manager.setAlertPresenter(alerts.get());
        // The menu bar has to be filled before the launch, because launching adds the Navigate
        // menu to the menus that are already there.
        buildReaderMainMenu(*window->menuBar(), *controller, {});
        ReaderApplicationParts parts;
        // Starts from an empty environment instead of the process's own, so the variables set on
        // the machine running the tests do not reach the delegate through its parts.
        parts.environment = QProcessEnvironment();
        if (testRun) {
            parts.environment.insert(ReaderApplicationDelegate::testRunVariable, u"1"_s);
        }
        parts.environment.insert(u"ORRISWEAVE_DISABLE_APP_UPDATES"_s, u"1"_s);
        // Ownership moves away with the parts, so the raw pointer is taken first. Tests use it to
        // emit willSleep and didWake as if the system had sent them.
        auto monitor = std::make_unique<SystemSleepMonitor>();
        sleepMonitor = monitor.get();
        parts.sleepMonitor = std::move(monitor);
        parts.environment.insert(u"ORRISWEAVE_STORAGE_DIRECTORY"_s, folder_.path());
        // The delegate calls this later, after makeDelegate has returned, so the flag is captured
        // by value. The captured fixture owns the delegate and resets it first, so the pointer to
        // it holds for as long as the delegate lives.
        parts.makeBootstrap = [this, applicationBootstrap](const ReaderBootstrapContext& context)
            -> std::unique_ptr<ReaderApplicationBootstrapping> {
            EXPECT_EQ(context.channelManager, &manager);
            if (applicationBootstrap) {
                return makeApplicationBootstrapPart(context, alerts.get());
            }
            return std::make_unique<CountingBootstrap>(bootstrapStarts, membershipSyncs);
        };
        // A fixed value in place of a random one, so refresh times do not vary from run to run.
        parts.jitter = [] { return 0.5; };
        parts.asksWithoutDisplay = asksWithoutDisplay;
        // Comes last because it takes the window, the manager and the controller by reference and
        // the parts by move. The parts must not be changed after this line.
        delegate = std::make_unique<ReaderApplicationDelegate>(*window, manager, *controller,
                                                               std::move(parts));
    }

    QMenuBar& menuBar() { return *window->menuBar(); }

    QTemporaryDir folder_;
    ScopedEnvironmentVariable storage_;

public:
    // These members are public because launchWithAChangeOnDiskNowhere is a free function and
    // reaches them from outside the class. The folder stays protected, which is why that function
    // is passed its path.
    ChannelManager manager;
    std::unique_ptr<ReaderWindow> window;
    std::unique_ptr<ChannelManagementController> controller;
    std::unique_ptr<ReaderWindowAlertPresenter> alerts;
    std::unique_ptr<ReaderApplicationDelegate> delegate;
    // Not owned, and null until makeDelegate has run.
    SystemSleepMonitor* sleepMonitor = nullptr;
    std::shared_ptr<int> bootstrapStarts = std::make_shared<int>(0);
    std::shared_ptr<int> membershipSyncs = std::make_shared<int>(0);
};

// Checks the limits twice: as declared on the parts after the launch, and as they hold when the
// shown window is asked to be smaller than they allow.
TEST_F(ReaderStartUpTest, TheWindowKeepsItsMinimumSizeAndSizesTheSidebarByItsFraction) {
    makeDelegate(true);
    EXPECT_EQ(window->objectName(), u"reader-window");
    EXPECT_GE(window->minimumWidth(), 820);
    EXPECT_GE(window->minimumHeight(), 540);
    delegate->applicationDidFinishLaunching();

    ReaderMainSplitter* split = findByName<ReaderMainSplitter>(window.get(), u"reader-split"_s);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->minimumSize(), QSize(820, 540));
    EXPECT_EQ(split->sidebar()->minimumWidth(), 220);
    EXPECT_EQ(split->sidebar()->maximumWidth(), 320);
    EXPECT_EQ(split->content()->minimumWidth(), 500);
    // Absent parts leave placeholders in their places.
    EXPECT_EQ(split->sidebar()->objectName(), u"reader-sidebar-placeholder");
    EXPECT_EQ(split->content()->objectName(), u"reader-content-placeholder");

    // Asks for less than the minimum before the window is shown, so the first size on screen has
    // to come from the minimum and not from the request.
    window->resize(400, 300);
    ASSERT_TRUE(test_support::showAndExpose(window.get()));
    EXPECT_GE(window->width(), 820);
    EXPECT_GE(window->height(), 540);
    // The content area keeps its own minimum below the menu bar and the toolbar.
    window->resize(400, 300);
    // The layout settles through the event loop after the resize, so the size of the splitter is
    // awaited and not read at once. The streamed size tells what it was if the wait runs out.
    EXPECT_TRUE(spinEventLoopUntil([&] { return split->size() == QSize(820, 540); }))
        << split->width() << "x" << split->height();
    // The window's minimum is the splitter's own 540 plus whatever lies above it, which is the
    // splitter's y. With a menu bar and toolbar of 60 pixels together, for example, it would be
    // 600.
    EXPECT_EQ(window->minimumHeight(), split->y() + 540);
    // The handle belongs to neither pane, so its width is taken off before the fraction is
    // applied. At 820 less the handle the fraction gives under 220, so the sidebar sits at its
    // lower bound here.
    EXPECT_EQ(split->sizes().first(),
              ReaderMainSplitter::preferredSidebarWidth(split->width() - split->handleWidth()));
}

// One screen and the fit expected on it. The frame's margins run left, top, right, bottom, and are
// added around the window's own size. An empty share means the window manager has no rule about
// nearly maximised windows. The expected fit lists the normal size, the minimum size and whether
// the window opens maximised.
struct FitCase {
    QRect available;
    QMargins frame;
    QSize minimum;
    std::optional<double> almostMaximizedShare;
    ReaderWindowFit expected;
};

// Calls fitWindow as a plain function on made-up screens, so sizes and frames can be covered that
// the test platform's own screen does not have.
TEST(ReaderWindowFitTest, TheFirstWindowFitsTheFreeAreaWithItsFrame) {
    const QSize preferred = ReaderWindow::preferredSize;
    const std::optional<double> none;
    const std::optional<double> mutter = ReaderWindow::mutterAlmostMaximizedShare;
    // Two rows worked through. A free area of 1100x740 with the frame {1, 22, 1, 5} leaves
    // 1098x713, too little for 1100x720, so it opens maximised and is restored to one pixel less
    // each way, 1097x712. Under mutter 80% of 1280x800 is 819200 pixels. With a 37-pixel title bar
    // the preferred size covers 1100x757, or 832700, so it shrinks to 1091x713, which covers
    // 1091x750, or 818250. One pixel wider, 1092x714 would cover 820092, which is too much.
    const std::vector<FitCase> cases = {
        // Room for the preferred size with its frame.
        {{0, 0, 2560, 1440}, {1, 30, 1, 1}, {820, 600}, none, {{1100, 720}, {820, 600}, false}},
        {{1920, 0, 1280, 800}, {1, 22, 1, 5}, {820, 600}, none, {{1100, 720}, {820, 600}, false}},
        // Room for the preferred size, but not for its frame too: maximised, and restored to
        // below the free area less its frame.
        {{0, 0, 1100, 740}, {1, 22, 1, 5}, {820, 600}, none, {{1097, 712}, {820, 600}, true}},
        {{0, 0, 900, 700}, {}, {820, 600}, none, {{899, 699}, {820, 600}, true}},
        {{0, 28, 900, 672}, {2, 30, 2, 2}, {820, 600}, none, {{895, 639}, {820, 600}, true}},
        // Smaller than the minimum: the minimum gives way to below the free area less the frame.
        {{100, 50, 640, 480}, {}, {820, 600}, none, {{639, 479}, {639, 479}, true}},
        {{0, 0, 800, 600}, {0, 37, 0, 0}, {820, 540}, none, {{799, 562}, {799, 540}, true}},
        // A minimum above the preferred size wins where there is room for it.
        {{0, 0, 1600, 1000}, {}, {1200, 800}, none, {{1200, 800}, {1200, 800}, false}},
        // Under mutter the preferred size is kept where it covers at most 80% of the free area
        // with its frame, and shrunk to that, with its shape, where it would cover more.
        {{0, 0, 2560, 1440}, {0, 37, 0, 0}, {820, 600}, mutter, {{1100, 720}, {820, 600}, false}},
        {{0, 0, 1280, 800}, {0, 37, 0, 0}, {820, 600}, mutter, {{1091, 713}, {820, 600}, false}},
        // Where the minimum keeps it above that share, it opens maximised, restored to at least
        // the width mutter restores it to (0.894 of the free area), so that it only shrinks.
        {{0, 0, 900, 700}, {0, 37, 0, 0}, {820, 600}, mutter, {{855, 600}, {820, 600}, true}},
        {{0, 0, 800, 600}, {0, 37, 0, 0}, {820, 540}, mutter, {{799, 540}, {799, 540}, true}},
        {{0, 0, 960, 540}, {0, 19, 0, 0}, {820, 600}, mutter, {{859, 520}, {820, 520}, true}},
    };
    for (const FitCase& fit : cases) {
        const ReaderWindowFit fitted =
            fitWindow(fit.available, fit.frame, preferred, fit.minimum, fit.almostMaximizedShare);
        // The message spells out the screen and both sizes, because the rows have no names and a
        // bare mismatch would not show which one failed.
        EXPECT_EQ(fitted, fit.expected)
            << fit.available.x() << "," << fit.available.y() << " " << fit.available.width() << "x"
            << fit.available.height() << (fit.almostMaximizedShare ? " under mutter" : "")
            << ": normal " << fitted.normal.width() << "x" << fitted.normal.height() << ", minimum "
            << fitted.minimum.width() << "x" << fitted.minimum.height()
            << (fitted.maximized ? ", maximised" : "");
    }
}

// Complements the table of fits with a real window on a real QScreen, where the frame is known
// only once the window has been shown.
TEST_F(ReaderStartUpTest, OnAScreenSmallerThanItsMinimumTheWindowFitsTheScreenWithItsFrame) {
    makeDelegate(true);
    delegate->applicationDidFinishLaunching();
    const QRect available = window->screen()->availableGeometry();
    // The offscreen screen is smaller than the window's minimum.
    ASSERT_LT(available.width(), window->minimumSizeHint().width());
    // Has to lower the window's minimum as well as its size. With the minimum left above the
    // screen's width, as asserted just before, the window could not be made to fit.
    window->fitToScreen();
    ASSERT_TRUE(test_support::showAndExpose(window.get()));
    // frameGeometry includes the title bar and borders, which a check of the window's own size
    // would miss. It may change after the window is exposed, hence the wait.
    EXPECT_TRUE(spinEventLoopUntil([&] { return available.contains(window->frameGeometry()); }))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_LE(window->minimumWidth(), available.width());
    EXPECT_LE(window->minimumHeight(), available.height());
}

// The fraction is 22%, held between 220 and 320. A total of 820 would give 180 and is raised to
// 220, 1200 gives 264, 1400 gives 308, and 2400 would give 528 and is cut to 320.
TEST(ReaderMainSplitterTest, TheSidebarTakesItsFractionWithinItsBounds) {
    const std::vector<std::pair<int, int>> cases = {
        {820, 220}, {1000, 220}, {1200, 264}, {1400, 308}, {2400, 320}};
    for (const auto& [total, sidebar] : cases) {
        EXPECT_EQ(ReaderMainSplitter::preferredSidebarWidth(total), sidebar) << total;
    }
}

// The launch has already built the menu once, so the explicit call is the second build and must
// find or replace the first instead of adding another.
TEST_F(ReaderStartUpTest, BuildingTheNavigateMenuTwiceLeavesOneMenuWithItsThreeItems) {
    makeDelegate(true);
    delegate->applicationDidFinishLaunching();
    delegate->buildNavigateMenu();

    QList<QMenu*> navigate;
    QStringList topLevel;
    const auto actions = menuBar().actions();
    for (QAction* action : actions) {
        // Action texts carry an ampersand that marks their mnemonic. shownMenuText gives the text
        // as the user sees it, which is what the expected titles are written in.
        topLevel.append(shownMenuText(action->text()));
        if (action->menu() && action->menu()->objectName() == u"reader-navigation-menu") {
            navigate.append(action->menu());
        }
    }
    // Has to be an ASSERT, because the lines below take the first entry of this list.
    ASSERT_EQ(navigate.size(), 1);
    EXPECT_EQ(topLevel, (QStringList{u"Orrisweave"_s, u"Channels"_s, u"Navigate"_s, u"Window"_s}));
    QStringList items;
    QList<QKeySequence> keys;
    const auto navigateItems = navigate.first()->actions();
    for (QAction* item : navigateItems) {
        items.append(shownMenuText(item->text()));
        keys.append(item->shortcut());
    }
    EXPECT_EQ(items, (QStringList{u"Back"_s, u"Forward"_s, u"Enclosing Collection"_s}));
    EXPECT_EQ(keys, (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_BracketLeft),
                                         QKeySequence(Qt::CTRL | Qt::Key_BracketRight),
                                         QKeySequence(Qt::CTRL | Qt::Key_Up)}));
}

// Covers menu bars that lack the Window menu Navigate is otherwise placed before. In the first bar
// Help is the first entry without a submenu, so Navigate lands at index 1, ahead of Help and
// Channels. In the second each entry has a submenu, so it is appended.
TEST(NavigateMenuTest, WithoutAWindowMenuItGoesBeforeTheFirstItemWithoutASubmenuOrLast) {
    ChannelManager manager;
    {
        QMenuBar bar;
        bar.addMenu(u"Orrisweave"_s);
        bar.addAction(u"Help"_s);
        bar.addMenu(u"Channels"_s);
        buildNavigateMenu(bar, manager);
        QStringList titles;
        for (QAction* action : bar.actions()) {
            titles.append(shownMenuText(action->text()));
        }
        EXPECT_EQ(titles, (QStringList{u"Orrisweave"_s, u"Navigate"_s, u"Help"_s, u"Channels"_s}));
    }
    {
        QMenuBar bar;
        bar.addMenu(u"Orrisweave"_s);
        buildNavigateMenu(bar, manager);
        QStringList titles;
        for (QAction* action : bar.actions()) {
            titles.append(shownMenuText(action->text()));
        }
        EXPECT_EQ(titles, (QStringList{u"Orrisweave"_s, u"Navigate"_s}));
    }
}

// Launches twice on purpose: whatever the launch adds to the menus has to be added once, however
// often it runs.
TEST_F(ReaderStartUpTest, TheChannelsMenuGetsOneBrowseItemFirstAndTheUpdateItemJoinsTheAppMenu) {
    makeDelegate(true);
    delegate->applicationDidFinishLaunching();
    delegate->applicationDidFinishLaunching();

    QMenu* channels = findTopLevelMenu(menuBar(), u"reader-channels-menu"_s);
    ASSERT_NE(channels, nullptr);
    const auto items = channels->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(shownMenuText(items.first()->text()), u"Browse Channels");
    // Counted by object name among the menu's children, so a second action would be found even if
    // it stood elsewhere in the menu.
    EXPECT_EQ(channels->findChildren<QAction*>(u"browse-channels"_s).size(), 1);

    QMenu* application = findTopLevelMenu(menuBar(), u"reader-application-menu"_s);
    ASSERT_NE(application, nullptr);
    bool hasUpdateItem = false;
    const auto applicationItems = application->actions();
    for (QAction* item : applicationItems) {
        hasUpdateItem =
            hasUpdateItem || shownMenuText(item->text()).startsWith(u"Check for Updates");
    }
    EXPECT_TRUE(hasUpdateItem);

    // Browse Channels shows the directory.
    items.first()->trigger();
    EXPECT_TRUE(manager.isShowingDirectory());
}

// Two equal mnemonics in one menu would make the key move between the items instead of triggering
// one, so each menu, and the bar itself, is checked as a group. The same letter may appear in
// different menus.
TEST_F(ReaderStartUpTest, MenuTitlesAndItemsCarryMnemonicsThatDifferWithinEachMenu) {
    makeDelegate(true);
    delegate->applicationDidFinishLaunching();

    // Each text's mnemonic, none repeated among its neighbours.
    const auto expectDistinctMnemonics = [](const QList<QAction*>& actions, const char* where) {
        QSet<QKeySequence> seen;
        for (const QAction* action : actions) {
            // Separators and hidden actions take no key, so a missing or repeated mnemonic on them
            // does not matter.
            if (action->isSeparator() || !action->isVisible()) {
                continue;
            }
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            // QKeySequence::mnemonic gives an empty sequence for a text without a marked letter,
            // so this catches items that have no mnemonic at all.
            EXPECT_FALSE(mnemonic.isEmpty()) << where << ": " << action->text().toStdString();
            EXPECT_FALSE(seen.contains(mnemonic))
                << where << ": " << action->text().toStdString() << " repeats "
                << mnemonic.toString().toStdString();
            seen.insert(mnemonic);
        }
    };
    const auto titles = menuBar().actions();
    // At least Orrisweave, Channels, Navigate and Window. It also guards the two lookups by index
    // at the end.
    ASSERT_GE(titles.size(), 4);
    expectDistinctMnemonics(titles, "menu bar");
    for (const QAction* title : titles) {
        ASSERT_NE(title->menu(), nullptr);
        // The temporary string behind c_str() lives until the end of this full expression, so the
        // pointer stays valid for the whole call. It must not be stored by the lambda.
        expectDistinctMnemonics(title->menu()->actions(),
                                shownMenuText(title->text()).toStdString().c_str());
    }
    EXPECT_EQ(QKeySequence::mnemonic(titles.at(0)->text()), QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_EQ(QKeySequence::mnemonic(titles.at(1)->text()), QKeySequence(Qt::ALT | Qt::Key_C));
}

// Goes through the keyboard route from end to end, where the test before it compares the texts
// alone. F10 is expected to open the first menu, just as Alt+O does.
TEST_F(ReaderStartUpTest, F10AndTheMenuMnemonicsOpenTheirMenusFromTheKeyboard) {
    ASSERT_TRUE(launchActiveWindow());
    QMenu* application = findTopLevelMenu(menuBar(), ReaderMenuNames::applicationMenu);
    QMenu* channels = findTopLevelMenu(menuBar(), ReaderMenuNames::channelsMenu);
    ASSERT_NE(application, nullptr);
    ASSERT_NE(channels, nullptr);
    // Loops because closing one popup can leave another one active beneath it. Each pass asks
    // again for the popup that is on top.
    const auto closeMenus = [] {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    };

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QMenu* opens;
    };
    for (const Case& item : {Case{Qt::Key_F10, Qt::NoModifier, application},
                             Case{Qt::Key_O, Qt::AltModifier, application},
                             Case{Qt::Key_C, Qt::AltModifier, channels}}) {
        SCOPED_TRACE(QKeySequence(item.key | item.modifiers).toString().toStdString());
        // Sent to the QWindow and not to a widget, so that Qt itself works out where the key goes,
        // shortcuts included, as it does for a key from the platform.
        QTest::keyClick(window->windowHandle(), Qt::Key(item.key), item.modifiers);
        EXPECT_TRUE(spinEventLoopUntil(
            [&item] { return QApplication::activePopupWidget() == item.opens; }));
        closeMenus();
        // An ASSERT, because a popup that stayed open would take the key of the next case and make
        // its result meaningless.
        ASSERT_TRUE(
            spinEventLoopUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }
}

// Opens the same sheet in two ways, since whether the focus ring shows at first depends on whether
// the keyboard or the mouse was used last.
TEST_F(ReaderStartUpTest, AboutOpenedFromTheKeyboardShowsItsFocusAtOnceAndFromTheMouseNot) {
    ASSERT_TRUE(launchActiveWindow());

    // Alt+O, then A for "About Orrisweave".
    QTest::keyClick(window->windowHandle(), Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(spinEventLoopUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    // While a menu is open the popup is what receives keys, so this one is sent to the popup and
    // not to the window.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_A);
    ASSERT_TRUE(spinEventLoopUntil([this] { return attachedSheet(window.get()) != nullptr; }));
    QWidget* about = attachedSheet(window.get());
    // The sheet can be visible before the focus has reached it. Waiting until the sheet's focus
    // widget is also the application's makes sure the ring is compared with the final focus.
    ASSERT_TRUE(spinEventLoopUntil([about] {
        return about->isVisible() && about->focusWidget() != nullptr &&
               QApplication::focusWidget() == about->focusWidget();
    }));
    auto* ring = about->findChild<ReaderFocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->framedWidget(), about->focusWidget());
    QTest::keyClick(about->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(spinEventLoopUntil([this] { return !hasAttachedSheet(window.get()); }));

    // Opened after a click, it frames nothing until a key is pressed.
    test_support::click(window->centralWidget());
    // Triggered directly and not by a key, because a key press here would make the keyboard the
    // last input again and bring the ring back.
    findTopLevelMenu(menuBar(), ReaderMenuNames::applicationMenu)
        ->findChild<QAction*>(ReaderMenuNames::about)
        ->trigger();
    ASSERT_TRUE(spinEventLoopUntil([this] { return attachedSheet(window.get()) != nullptr; }));
    about = attachedSheet(window.get());
    ASSERT_TRUE(spinEventLoopUntil([about] {
        return about->isVisible() && QApplication::focusWidget() == about->focusWidget();
    }));
    ring = about->findChild<ReaderFocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(ring, nullptr);
    // The sheet does have a focus widget at this point. It is merely not framed, which is the
    // difference from the first half.
    EXPECT_EQ(ring->framedWidget(), nullptr);
    QTest::keyClick(about->windowHandle(), Qt::Key_Tab);
    EXPECT_NE(ring->framedWidget(), nullptr);
    EXPECT_EQ(ring->framedWidget(), QApplication::focusWidget());
    QTest::keyClick(about->windowHandle(), Qt::Key_Escape);
}

// The stops Tab (or Shift+Tab) visits in `dialog` from `start` until the focus is back there;
// adds a failure where the focus stays or goes round without `start`.
std::vector<QWidget*> walkDialogRing(QWidget* dialog, QWidget* start, bool forward) {
    // The focus is given with the same reason a real Tab or Shift+Tab would give, so widgets that
    // react to the reason start as they would in use.
    start->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    std::vector<QWidget*> stops{start};
    // The limit ends a walk that never closes. A ring of n stops needs n presses to come back to
    // its start, so rings of up to 20 stops can be walked.
    for (int presses = 0; presses < 20; ++presses) {
        QWidget* before = QApplication::focusWidget();
        // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so both are given.
        QTest::keyClick(dialog->windowHandle(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        if (!spinEventLoopUntil([before] { return QApplication::focusWidget() != before; })) {
            ADD_FAILURE() << "the focus stays on " << before->objectName().toStdString();
            return stops;
        }
        QWidget* now = QApplication::focusWidget();
        // Returns before adding the stop, so the start is listed once, at the front.
        if (now == start) {
            return stops;
        }
        // Catches a ring that closes without the start, such as A to B to C and back to B. Without
        // this check it would turn until the limit and give a less telling failure.
        if (std::find(stops.begin(), stops.end(), now) != stops.end()) {
            ADD_FAILURE() << "the focus goes round without coming back";
            return stops;
        }
        stops.push_back(now);
    }
    ADD_FAILURE() << "no way back";
    return stops;
}

// Starts from the link and walks the sheet once in each direction. The two lists must name the
// same stops in opposite order.
TEST_F(ReaderStartUpTest, TabAndShiftTabGoRoundAboutBothWaysFromItsLink) {
    ASSERT_TRUE(launchActiveWindow());
    findTopLevelMenu(menuBar(), ReaderMenuNames::applicationMenu)
        ->findChild<QAction*>(ReaderMenuNames::about)
        ->trigger();
    ASSERT_TRUE(spinEventLoopUntil([this] { return attachedSheet(window.get()) != nullptr; }));
    QWidget* about = attachedSheet(window.get());
    ASSERT_TRUE(spinEventLoopUntil([about] {
        return about->isVisible() && QApplication::focusWidget() == about->focusWidget();
    }));
    auto* link = findByName<QWidget>(about, u"about-address"_s);
    ASSERT_NE(link, nullptr);

    const std::vector<QWidget*> forward = walkDialogRing(about, link, true);
    std::vector<QWidget*> backward = walkDialogRing(about, link, false);
    // With a single stop the comparison below would hold without proving anything, so at least one
    // more is required.
    EXPECT_GE(forward.size(), 2U);
    // Both walks begin with the link, so that entry stays in place. Forward link, B, C and
    // backward link, C, B become equal once the part after the link is reversed.
    std::reverse(backward.begin() + 1, backward.end());
    EXPECT_EQ(forward, backward);
    QTest::keyClick(about->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(spinEventLoopUntil([this] { return !hasAttachedSheet(window.get()); }));
}

// Follows two links through two queues. Before the launch both wait in the delegate. After it the
// first fills the add-channel sheet and the second waits in the controller until that sheet has
// ended.
TEST_F(ReaderStartUpTest, LinksThatArriveBeforeLaunchHasFinishedAreHandledInOrderAfterIt) {
    makeDelegate(true);
    const QString first = u"orrisweave://channel?url=https%3A%2F%2Ffirst.example%2Ffeed"_s;
    const QString second = u"orrisweave://channel?url=https%3A%2F%2Fsecond.example%2Ffeed"_s;
    delegate->openURLs({first});
    delegate->openURLs({second});
    EXPECT_EQ(delegate->pendingOpenURLs(), (QStringList{first, second}));
    EXPECT_FALSE(controller->addChannelSheet()->isVisible());

    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(delegate->isReadyForChannelLinks());
    EXPECT_TRUE(delegate->pendingOpenURLs().isEmpty());
    // The sheet and its field are kept and filled again for the second link, so the pointer taken
    // here is still the one to read at the end.
    QLineEdit* field = controller->addChannelSheet()->addressField();
    ASSERT_TRUE(controller->addChannelSheet()->isVisible());
    EXPECT_EQ(field->text(), u"https://first.example/feed");
    EXPECT_EQ(controller->pendingChannelLinks(), QStringList{second});

    // The second waits until the first sheet has ended.
    controller->cancelAddChannel();
    // The next sheet opens from the event loop and not inside the cancel, so it has to be awaited.
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->addChannelSheet()->isVisible(); }));
    EXPECT_EQ(field->text(), u"https://second.example/feed");
    EXPECT_TRUE(controller->pendingChannelLinks().isEmpty());
}

// Launching under the test-run marker leaves the window hidden, which is what lets this test see
// whether openURLs brings it up. An empty list must change nothing.
TEST_F(ReaderStartUpTest, OnlyALinkListWithLinksBringsTheWindowForward) {
    makeDelegate(true);
    delegate->applicationDidFinishLaunching();
    ASSERT_FALSE(window->isVisible());
    delegate->openURLs({});
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller->addChannelSheet()->isVisible());

    delegate->openURLs({u"orrisweave://channel?url=https%3A%2F%2Fthird.example%2Ffeed"_s});
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->addChannelSheet()->isVisible(); }));
    EXPECT_EQ(controller->addChannelSheet()->addressField()->text(), u"https://third.example/feed");
}

// One key press and the move it should become. An empty expected value means that the window must
// not ask for any move.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool withSheet;
    std::optional<ReaderNavigationMove> expected;
};

// Shift or Alt added to Control rules a key out, but the keypad modifier does not, because it says
// where the key sits and not that another one is held.
TEST(ReaderWindowKeysTest, NavigationKeysAreTakenOnlyWithControlAloneAndNoSheet) {
    const std::vector<KeyCase> cases = {
        {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, false, ReaderNavigationMove::back},
        {"Ctrl+]", Qt::Key_BracketRight, Qt::ControlModifier, false, ReaderNavigationMove::forward},
        {"Ctrl+Up on the keypad", Qt::Key_Up, Qt::ControlModifier | Qt::KeypadModifier, false,
         ReaderNavigationMove::enclosingCollection},
        {"Ctrl+Shift+[", Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier, false,
         std::nullopt},
        {"Ctrl+Alt+]", Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier, false,
         std::nullopt},
        {"[ alone", Qt::Key_BracketLeft, Qt::NoModifier, false, std::nullopt},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, false, std::nullopt},
        {"Ctrl+[ under a sheet", Qt::Key_BracketLeft, Qt::ControlModifier, true, std::nullopt},
    };
    for (const KeyCase& keyCase : cases) {
        SCOPED_TRACE(keyCase.name);
        // A new window and a new recorder for each row, so neither an open sheet nor a recorded
        // move carries over to the next.
        ReaderWindow window;
        auto navigation = std::make_shared<RecordingNavigation>();
        window.setNavigationRequests(navigation);
        auto* focus = new QLineEdit(&window);
        // A text field has the key here, as it might in use, so the test shows that the window
        // gets hold of navigation keys that are delivered to a widget inside it.
        window.setCentralWidget(focus);
        ASSERT_TRUE(test_support::showAndExpose(&window));
        if (keyCase.withSheet) {
            auto* sheet = new QDialog(&window);
            sheet->setWindowModality(Qt::WindowModal);
            // open() returns at once, where exec() would block here and the key below would never
            // be sent.
            sheet->open();
        }
        QKeyEvent press(QEvent::KeyPress, keyCase.key, keyCase.modifiers);
        // Sending the event straight to the widget passes by the shortcut handling, so the result
        // comes from the window's own treatment of keys and not from a menu shortcut.
        QApplication::sendEvent(focus, &press);
        if (keyCase.expected) {
            ASSERT_EQ(navigation->moves.size(), 1u);
            EXPECT_EQ(navigation->moves.front(), *keyCase.expected);
            EXPECT_TRUE(press.isAccepted());
        } else {
            // Whether the event was accepted is not checked here, because the text field may use
            // the key itself: a plain [ is typed and Ctrl+A selects all.
            EXPECT_TRUE(navigation->moves.empty());
        }
    }
}

// Runs without the test-run marker, so the scheduler exists and the sleep signals are connected.
// The counting bootstrap stands in for the real one, so no channels are installed.
TEST_F(ReaderStartUpTest, SleepSuspendsTheBackgroundSchedulerAndWakeLiftsIt) {
    makeDelegate(false);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(*bootstrapStarts, 1);
    EXPECT_EQ(*membershipSyncs, 1);
    const std::shared_ptr<ChannelRefreshScheduler> scheduler = manager.backgroundScheduler();
    ASSERT_NE(scheduler, nullptr);
    using Suspension = ChannelRefreshScheduler::Suspension;
    EXPECT_FALSE(scheduler->suspensions().contains(Suspension::stopped));

    // Emitted from the same thread, so the delegate's handler has run by the time the next line
    // looks at the suspensions.
    Q_EMIT sleepMonitor->willSleep();
    EXPECT_TRUE(scheduler->suspensions().contains(Suspension::systemSleep));
    Q_EMIT sleepMonitor->didWake();
    EXPECT_FALSE(scheduler->suspensions().contains(Suspension::systemSleep));

    // Becoming active asks for another membership sync, which takes the count from the one made at
    // launch to 2.
    delegate->applicationDidBecomeActive();
    EXPECT_EQ(*membershipSyncs, 2);
    delegate->applicationWillTerminate();
    EXPECT_TRUE(scheduler->suspensions().contains(Suspension::stopped));
    // After termination the delegate no longer listens.
    Q_EMIT sleepMonitor->willSleep();
    EXPECT_FALSE(scheduler->suspensions().contains(Suspension::systemSleep));
}

// Uses the application's own bootstrap, so this covers the whole way from the launch to the file
// in the temporary folder.
TEST_F(ReaderStartUpTest, TheApplicationBootstrapInstallsTheStarterChannelsAtLaunch) {
    makeDelegate(false, true);
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(delegate->channelBootstrap(), nullptr);
    ASSERT_NE(manager.library(), nullptr);
    // The starters are listed once their write, off the main thread, is done.
    EXPECT_TRUE(test_support::spinEventLoopUntil([&] { return !manager.channels().empty(); }));
    EXPECT_NE(manager.backgroundScheduler(), nullptr);
    EXPECT_TRUE(QFile::exists(folder_.filePath(u"Channels.plist"_s)));
}

// Makes saving fail, quits, repairs the disk and quits again. The exit status has to follow the
// latest attempt, first 1 and then 0.
TEST_F(ReaderStartUpTest, QuittingWithAChangeOnDiskNowhereSaysSoAndEndsInAFailure) {
    makeDelegate(false, true);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return !manager.channels().empty(); }));
    // Taken while the channel is listed, since the same id is needed at the end to find the
    // schedule in a library read anew from disk.
    const QUuid channelID = manager.channels().front().id;
    // Neither the storage file nor the reading-state file can be written: folders with something
    // in them took their places.
    const QString storageFile = folder_.filePath(u"Channels.plist"_s);
    const QString readingState = FileChannelInstallationStorage(storageFile).readingStatePath();
    // The real file is set aside and not deleted, because it is put back later for the second
    // attempt. The folders get something inside because a file cannot be renamed over a folder
    // that is not empty.
    ASSERT_TRUE(QFile::rename(storageFile, storageFile + u".kept"_s));
    ASSERT_TRUE(QDir().mkpath(storageFile + u"/inside"_s));
    ASSERT_TRUE(QDir().mkpath(readingState + u"/inside"_s));
    // Changes the schedule in memory, with a failure count of 3. That number is what the end of
    // the test looks for on disk.
    manager.library()->updateRefreshSchedule(
        {Instant::fromSecondsSince1970(1'800'000'000), 3, std::nullopt}, channelID);

    // Closing the window ends the reader; without a display the failure goes to the log.
    window->close();
    EXPECT_EQ(delegate->exitStatus(), 1);

    // The last attempt decides: once the disk takes the change, the reader ends well.
    ASSERT_TRUE(QDir(storageFile).removeRecursively());
    ASSERT_TRUE(QDir(readingState).removeRecursively());
    ASSERT_TRUE(QFile::rename(storageFile + u".kept"_s, storageFile));
    delegate->applicationWillTerminate();
    EXPECT_EQ(delegate->exitStatus(), 0);
    // Reads the file through a new library, so the 3 can come from nowhere but the disk. The
    // manager's library would give it even if nothing had been written.
    EXPECT_EQ(
        ChannelInstallationLibrary(std::make_unique<FileChannelInstallationStorage>(storageFile),
                                   nullptr, ChannelManifestDecoder(), [] { return Instant::now(); })
            .refreshSchedule(channelID)
            ->failureCount,
        3);
}

// A launched reader whose change to its first Channel can be written nowhere: folders with
// something in them took the places of the storage file and the reading-state file.
void launchWithAChangeOnDiskNowhere(ReaderStartUpTest& test, const QString& folder) {
    test.delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !test.manager.channels().empty(); }));
    const QString storageFile = QDir(folder).filePath(u"Channels.plist"_s);
    const QString readingState = FileChannelInstallationStorage(storageFile).readingStatePath();
    ASSERT_TRUE(QFile::rename(storageFile, storageFile + u".kept"_s));
    ASSERT_TRUE(QDir().mkpath(storageFile + u"/inside"_s));
    ASSERT_TRUE(QDir().mkpath(readingState + u"/inside"_s));
    test.manager.library()->updateRefreshSchedule(
        {Instant::fromSecondsSince1970(1'800'000'000), 3, std::nullopt},
        test.manager.channels().front().id);
    ASSERT_TRUE(test_support::showAndExpose(test.window.get()));
}

// Runs the event loop from `start` on until the run ends, doing `onAlert` once the
// unsaved-changes alert shows. True when it showed.
bool runWatchingTheQuitAlert(ReaderWindow& window, const std::function<void()>& start,
                             const std::function<void(QMessageBox&)>& onAlert) {
    // Queued and not called, so that it runs inside exec() below. A quit before the loop has begun
    // would not end it.
    QTimer::singleShot(0, start);
    bool alertShown = false;
    QTimer watch;
    // Looks for the alert every 20 milliseconds. Timers go on firing while a dialog waits in a
    // loop of its own, so the alert can be answered from here. The flag is set before onAlert
    // runs, so a later tick does not answer twice, and the timer ends with this function along
    // with the locals it refers to.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* alert = window.findChild<QMessageBox*>(u"unsaved-changes-alert"_s);
        if (!alertShown && alert != nullptr && alert->isVisible()) {
            alertShown = true;
            onAlert(*alert);
        }
    });
    watch.start(20);
    // Should the alert keep waiting, the run is ended here, and the test fails.
    QTimer::singleShot(std::chrono::minutes(2), [] { QCoreApplication::exit(99); });
    const int status = QApplication::exec();
    EXPECT_NE(status, 99) << "the alert kept the run waiting";
    return alertShown;
}

// The alert a quit from the menu shows about a change that could not be written waits for a
// click; the end of the session does not: a quitting signal ends it and the run, in a failure.
class QuittingSignalTest : public ReaderStartUpTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuittingSignalTest, ASignalWhileTheQuitAlertWaitsEndsTheRunInAFailure) {
    makeDelegate(false, true, true);
    // Has to be watching before any signal is raised. Without a handler the default action of
    // these signals would end the test process itself.
    TerminationRequestWatcher termination;
    ASSERT_TRUE(termination.isWatching());
    delegate->watchTermination(termination);
    // An ASSERT that fails inside the helper returns from the helper alone. This wrapper stops the
    // test as well, so it does not go on with a reader that is half set up.
    ASSERT_NO_FATAL_FAILURE(launchWithAChangeOnDiskNowhere(*this, folder_.path()));
    QAction* quit = window->findChild<QAction*>(u"quit"_s);
    ASSERT_NE(quit, nullptr);

    // Quit as Ctrl+Q does once the run has begun; the signal once the alert shows.
    const int signal = GetParam();
    // The signal is raised from the alert's callback, so it arrives while the alert is waiting.
    // The result also proves that the alert was shown at all.
    EXPECT_TRUE(runWatchingTheQuitAlert(
        *window, [quit] { quit->trigger(); }, [signal](QMessageBox&) { std::raise(signal); }));
    EXPECT_EQ(delegate->exitStatus(), 1);
}

// sigabbrev_np gives names such as TERM, INT and HUP, so each test's name says which signal it
// raises.
INSTANTIATE_TEST_SUITE_P(EachQuittingSignal, QuittingSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The session manager asks for the data at every checkpoint (and right after the start), not
// only before the session ends: it is written then, without an alert, and a quit chosen later
// still asks about the change that could not be saved. The session manager ends the session by
// quitting the application, which asks nothing and ends in a failure.
class SessionCheckpointTest : public ReaderStartUpTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(SessionCheckpointTest, ACheckpointLeavesTheQuitAlertToAQuitChosenInTheWindow) {
    const bool chosenInWindow = GetParam();
    makeDelegate(false, true, true);
    ASSERT_NO_FATAL_FAILURE(launchWithAChangeOnDiskNowhere(*this, folder_.path()));
    auto* session = qApp->findChild<QSessionManager*>();
    ASSERT_NE(session, nullptr);
    // Emitted by hand in place of a running session manager. The write is tried at once and fails,
    // which sets the status to 1, and yet no alert may have been created.
    Q_EMIT qApp->commitDataRequest(*session);
    EXPECT_EQ(delegate->exitStatus(), 1);
    EXPECT_EQ(window->findChild<QMessageBox*>(u"unsaved-changes-alert"_s), nullptr);

    QAction* quit = window->findChild<QAction*>(u"quit"_s);
    ASSERT_NE(quit, nullptr);
    std::function<void()> start = [quit] { quit->trigger(); };
    if (!chosenInWindow) {
        start = [] {
            // As the session manager's "Die" does.
            QEvent quitEvent(QEvent::Quit);
            // sendEvent handles the event before it returns, so it can live on the stack. It goes
            // to the application object, where Qt turns it into the end of the run.
            QCoreApplication::sendEvent(qApp, &quitEvent);
        };
    }
    // For the quit item the click on OK lets the run go on to its end. For the session manager's
    // quit the callback must not run, and the returned value has to be false.
    const bool asked = runWatchingTheQuitAlert(
        *window, start, [](QMessageBox& alert) { alert.button(QMessageBox::Ok)->click(); });
    EXPECT_EQ(asked, chosenInWindow);
    EXPECT_EQ(delegate->exitStatus(), 1);
}

INSTANTIATE_TEST_SUITE_P(QuitItemOrSessionManager, SessionCheckpointTest, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "QuitItem" : "SessionManager");
                         });

// The counterpart to the tests made with testRun false. With the marker set there is no bootstrap,
// library or scheduler, and neither sleep signals nor becoming active may bring one about.
TEST_F(ReaderStartUpTest, ATestRunStartsNoBootstrapNoRefreshAndIgnoresSleep) {
    makeDelegate(true);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->channelBootstrap(), nullptr);
    EXPECT_EQ(*bootstrapStarts, 0);
    EXPECT_EQ(manager.backgroundScheduler(), nullptr);
    EXPECT_EQ(manager.library(), nullptr);
    Q_EMIT sleepMonitor->willSleep();
    Q_EMIT sleepMonitor->didWake();
    delegate->applicationDidBecomeActive();
    EXPECT_EQ(*membershipSyncs, 0);
    EXPECT_EQ(manager.backgroundScheduler(), nullptr);
}

// Calls the manager directly and never launches the delegate, since a test run's launch would
// start no refresh. The two calls pass different jitter functions, yet the scheduler must stay the
// same object.
TEST_F(ReaderStartUpTest, StartingBackgroundRefreshTwiceKeepsOneScheduler) {
    makeDelegate(true);
    manager.startBackgroundRefresh(ReaderApplicationDelegate::backgroundRefreshPolicy(),
                                   [] { return 0.0; });
    const std::shared_ptr<ChannelRefreshScheduler> first = manager.backgroundScheduler();
    ASSERT_NE(first, nullptr);
    // Suspended by hand so that the second start has something to lift. Otherwise the last check
    // would hold even if that call did nothing.
    first->setSuspended(ChannelRefreshScheduler::Suspension::stopped, true);
    manager.startBackgroundRefresh(ReaderApplicationDelegate::backgroundRefreshPolicy(),
                                   [] { return 1.0; });
    EXPECT_EQ(manager.backgroundScheduler(), first);
    // The second call only resumes the one there is.
    EXPECT_FALSE(first->suspensions().contains(ChannelRefreshScheduler::Suspension::stopped));
}

// Gives the monitor, the pretended logind and a stranger a connection each on one private bus. The
// stranger sends the same signal but does not own the logind service name, and that is all that
// tells the two apart.
TEST(LogindSleepMonitorTest, LogindsPrepareForSleepBecomesSleepAndWakeAndNobodyElseIsHeard) {
    const test_support::PrivateDBusSession bus;
    QDBusConnection logind = bus.connect(u"fake-logind"_s);
    ASSERT_TRUE(logind.registerService(u"org.freedesktop.login1"_s));
    QDBusConnection stranger = bus.connect(u"stranger"_s);
    LogindSleepMonitor monitor(bus.connect(u"sleep-monitor"_s));
    ASSERT_TRUE(monitor.isListening());
    QSignalSpy sleeps(&monitor, &SystemSleepMonitor::willSleep);
    QSignalSpy wakes(&monitor, &SystemSleepMonitor::didWake);
    const auto prepareForSleep = [](QDBusConnection& sender, bool sleeping) {
        QDBusMessage signal =
            QDBusMessage::createSignal(u"/org/freedesktop/login1"_s,
                                       u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s);
        signal << sleeping;
        ASSERT_TRUE(sender.send(signal));
    };

    // Another client on the bus cannot put the reader to sleep.
    prepareForSleep(stranger, true);
    // Comes after the stranger's signal, which is not waited for since nothing should happen. Had
    // it been heard, the count at the end would be 2 and not 1.
    prepareForSleep(logind, true);
    // Waits for at least one and not for exactly one, so that an extra signal shows up in the
    // exact counts below and not as a wait that runs out.
    ASSERT_TRUE(spinEventLoopUntil([&] { return sleeps.count() >= 1; }));
    prepareForSleep(logind, false);
    ASSERT_TRUE(spinEventLoopUntil([&] { return wakes.count() >= 1; }));
    EXPECT_EQ(sleeps.count(), 1);
    EXPECT_EQ(wakes.count(), 1);
}

// connectToBus returns a connection object even when it fails, one that is not connected. The
// monitor has to accept such a connection and report that it is not listening.
TEST(LogindSleepMonitorTest, WithoutASystemBusTheMonitorStaysSilent) {
    LogindSleepMonitor monitor(QDBusConnection::connectToBus(
        u"unix:path=/nonexistent/orrisweave-test-system-bus"_s, u"no-system-bus"_s));
    EXPECT_FALSE(monitor.isListening());
}

} // namespace
} // namespace orrisweave
