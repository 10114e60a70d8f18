/*
 * Builds the reader's real window in a test process and checks what appears as the sidebar
 * selection changes. The fixture loads the bundled library into a manager, hands window, manager
 * and window parts to the application delegate, and lets the delegate's launch step fill the
 * window. Tests then change the selection on the manager and read the result back from the content
 * controller, from widgets found by type or object name, or from pixels of a grabbed picture.
 * Nothing but the manager connects the two ends, so a selection that fails to reach the content
 * area shows up here. Screenshots are an optional by-product.
 */
#include "app/application/reader_window_parts.h"
#include "app/interface-views/map_view.h"
#include "app/interface-views/reader_download_service.h"
#include "app/interface-views/save_panel_download_destination.h"
#include "app/management/channel_application_bootstrap.h"
#include "app/management/channel_manager.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_application_delegate.h"
#include "app/shell/reader_popover.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/reader_window.h"
#include "app/shell/reader_window_alert_presenter.h"
#include "app/shell/sidebar_view_controller.h"
#include "app/shell/welcome_view_controller.h"
#include "core/network/file_downloader.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

// Pixels of text-like darkness in `area` of `picture`.
int darkPixels(const QImage& picture, const QRect& area) {
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=. The
    // picture's height and width cut off an area that runs past its lower or right edge; the top
    // left corner isn't clipped, so it must lie inside the picture.
    for (int y = area.top(); y <= area.bottom() && y < picture.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < picture.width(); ++x) {
            // qGray runs from 0 for black to 255 for white: a pixel of 109 counts, one of 110
            // doesn't.
            count += qGray(picture.pixel(x, y)) < 110 ? 1 : 0;
        }
    }
    return count;
}

// The whole window as the application assembles it, over a storage folder of its own with the
// starter Channels installed (offline, from the catalog compiled into the reader).
class ReaderWindowAssemblyTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so the temporary folder exists before
    // its path goes into the variable, and the variable is set before manager_ is constructed.
    ReaderWindowAssemblyTest()
        : storageVariable_("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(storage_.path())) {}

    // The library is loaded before the delegate is created, so launching finds the starter
    // Channels in place. The services hold plain pointers to fixture members, which must outlive
    // the delegate.
    void SetUp() override {
        test_support::runTask(
            manager_.loadLibrary(ChannelApplicationBootstrap::bundledStarterLoader()));
        ReaderWindowServices services;
        services.preferences = readerPreferences();
        services.downloadService = &downloads_;
        services.alerts = &alerts_;
        delegate_ = std::make_unique<ReaderApplicationDelegate>(window_, manager_, management_,
                                                                makeReaderWindowParts(services));
        window_.resize(1100, 720);
        delegate_->applicationDidFinishLaunching();
        window_.show();
        // Looked up only after launch. A fatal failure in SetUp keeps googletest from running the
        // test body, so the tests use content_ without checking it again.
        content_ = window_.findChild<ContentViewController*>();
        ASSERT_NE(content_, nullptr);
    }

    // The delegate goes first, while the window, manager and services it was given are still
    // alive. The presenter is then taken from the manager because alerts_ is declared later than
    // manager_ and is therefore destroyed before it.
    void TearDown() override {
        window_.close();
        delegate_.reset();
        manager_.setAlertPresenter(nullptr);
    }

    // The first Channel with exactly this name wins; without a match the id is null, which callers
    // test with isNull().
    QUuid channelNamed(const QString& name) const {
        for (const Channel& channel : manager_.channels()) {
            if (channel.name == name) {
                return channel.id;
            }
        }
        return {};
    }

    // Returns a copy, so the view stays usable after the list it was found in is gone.
    std::optional<ChannelView> viewNamed(const QUuid& channelID, const QString& name) {
        for (const ChannelView& view : manager_.sidebarViews(channelID)) {
            if (view.name == name) {
                return view;
            }
        }
        return std::nullopt;
    }

    // A missing label reads as an empty title, so a check for a non-empty title also catches a
    // label that isn't there.
    QString titleText() const {
        const auto* title = window_.findChild<QLabel*>(u"reader-window-title"_s);
        return title ? title->text() : QString();
    }

    // With ORRISWEAVE_SCREENSHOT_DIRECTORY set, saves the widget (the window by default) as
    // <name>.png there.
    void saveScreenshot(const QString& name, QWidget* widget = nullptr) {
        const QString directory = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        if (directory.isEmpty()) {
            return;
        }
        // The condition never holds, so this spends the full 1.5 seconds handling events and lets
        // pending layout and painting finish before the grab. Runs without the variable have
        // returned already and don't wait.
        test_support::spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(1500));
        QWidget* shown = widget ? widget : &window_;
        shown->grab().save(QDir(directory).filePath(name + u".png"_s), "PNG");
    }

    // Declared first and so destroyed last: the folder outlives the manager and everything else in
    // the fixture.
    QTemporaryDir storage_;
    test_support::ScopedEnvironmentVariable storageVariable_;
    ChannelManager manager_;
    ReaderDownloadService downloads_{
        std::make_shared<SavePanelDownloadDestination>(),
        std::make_shared<URLSessionChannelFileDownloader>(ChannelTransferConfiguration())};
    ReaderWindow window_;
    ReaderWindowAlertPresenter alerts_{&window_};
    ChannelManagementController management_{&window_};
    std::unique_ptr<ReaderApplicationDelegate> delegate_;
    // Not owned; it points into the window's object tree.
    ContentViewController* content_ = nullptr;
};

TEST_F(ReaderWindowAssemblyTest, EveryStarterViewIsShownByItsOwnInterfaceWithItsTitle) {
    struct Case {
        QString channel;
        QString view;
        ChannelViewKind kind;
        QString screenshot;
    };
    // Order matters at the end: the last row leaves Archive selected for the sidebar picture.
    // Archive has no screenshot name because Shelf already supplies the browse picture, but it
    // does check that browse comes back after other kinds were shown.
    const std::vector<Case> cases{
        {u"Reader's Companion"_s, u"Shelf"_s, ChannelViewKind::browse, u"browse"_s},
        {u"Reader's Companion"_s, u"Reading List"_s, ChannelViewKind::bookmarks, u"bookmarks"_s},
        {u"Reader's Companion"_s, u"Notes"_s, ChannelViewKind::publication, u"publication"_s},
        {u"Reader's Companion"_s, u"Search"_s, ChannelViewKind::search, u"search"_s},
        {u"Reader's Companion"_s, u"About Channels"_s, ChannelViewKind::contentPage,
         u"content-page"_s},
        {u"Coastal Almanac"_s, u"Lighthouses"_s, ChannelViewKind::map, u"map-view"_s},
        {u"Coastal Almanac"_s, u"Walks"_s, ChannelViewKind::events, u"events"_s},
        {u"Coastal Almanac"_s, u"Charts"_s, ChannelViewKind::downloads, u"downloads"_s},
        {u"Coastal Almanac"_s, u"Archive"_s, ChannelViewKind::browse, {}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.view.toStdString());
        const QUuid channelID = channelNamed(item.channel);
        ASSERT_FALSE(channelID.isNull());
        const std::optional<ChannelView> view = viewNamed(channelID, item.view);
        ASSERT_TRUE(view.has_value());
        // Checked before selecting, so a changed catalog fails here and not as a wrong interface
        // further down.
        ASSERT_EQ(view->kind, item.kind);

        manager_.selectChannel(channelID, view->id);

        ASSERT_NE(content_->activeInterface(), nullptr);
        EXPECT_EQ(content_->activeInterfaceKind(), std::optional<ContentInterfaceKind>(item.kind));
        EXPECT_TRUE(content_->activeInterface()->widget()->isVisible());
        EXPECT_FALSE(content_->emptyStateLabel()->isVisible());
        // Two empty titles would be equal too, which is why the next check is needed.
        EXPECT_EQ(window_.windowTitle(), titleText());
        EXPECT_FALSE(titleText().isEmpty());
        if (item.kind == ChannelViewKind::events) {
            // The agenda's rows are drawn by hand: their lines must reach the picture too.
            auto* agenda = window_.findChild<QWidget*>(u"events-agenda"_s);
            ASSERT_NE(agenda, nullptr);
            const QImage picture = window_.grab().toImage();
            // The picture starts at the window's top left corner, so the agenda's own origin has
            // to be translated into window coordinates.
            const QRect area(agenda->mapTo(&window_, QPoint(0, 0)), agenda->size());
            EXPECT_GT(darkPixels(picture, area), 200);
        }
        if (!item.screenshot.isEmpty()) {
            saveScreenshot(item.screenshot);
        }
    }
    // The sidebar with the starter Channels and the last view selected.
    auto* sidebar = window_.findChild<SidebarViewController*>();
    ASSERT_NE(sidebar, nullptr);
    saveScreenshot(u"sidebar"_s, sidebar);
}

TEST_F(ReaderWindowAssemblyTest, TheWelcomePageStacksItsActionsBelow604Pixels) {
    manager_.setSidebarSelection(ChannelSidebarSelection::welcome());
    ASSERT_NE(content_->activeInterface(), nullptr);
    auto* page = qobject_cast<WelcomeViewController*>(content_->activeInterface()->widget());
    ASSERT_NE(page, nullptr);
    // The window grows or shrinks until the page has the width asked for.
    const auto pageWidth = [&](int width) {
        // The layout needn't pass a window change on to the page in full, so the width is measured
        // again after each step. For a page of 700 and a wish for 603 the window shrinks by 97; if
        // the page then measures 620, the next step is 17. Twenty attempts bound the search, and
        // the caller's assertion reports the width reached.
        for (int attempt = 0; attempt < 20 && page->width() != width; ++attempt) {
            const int step = width - page->width();
            window_.resize(window_.width() + (std::abs(step) > 1 ? step : (step > 0 ? 1 : -1)),
                           window_.height());
            // Lets the resize reach the page before its width is read again.
            QApplication::processEvents();
        }
        return page->width() == width;
    };

    // 603 and 604 are the two sides of the boundary: stacked on the first, side by side from the
    // second.
    ASSERT_TRUE(pageWidth(603)) << page->width();
    EXPECT_TRUE(page->actionsAreStacked());
    saveScreenshot(u"welcome-603"_s);

    ASSERT_TRUE(pageWidth(604)) << page->width();
    EXPECT_FALSE(page->actionsAreStacked());
    saveScreenshot(u"welcome-604"_s);
}

TEST_F(ReaderWindowAssemblyTest, AChannelShowsItsHomeAndTheFixedRowsShowTheirPages) {
    const QUuid channelID = channelNamed(u"Coastal Almanac"_s);
    ASSERT_FALSE(channelID.isNull());

    // No view id means the Channel itself, which shows its home page under the Channel's name.
    manager_.selectChannel(channelID, std::nullopt);
    EXPECT_EQ(content_->activeInterfaceKind(),
              std::optional<ContentInterfaceKind>(ContentPage::home));
    EXPECT_EQ(titleText(), u"Coastal Almanac"_s);
    saveScreenshot(u"home"_s);

    manager_.setSidebarSelection(ChannelSidebarSelection::welcome());
    EXPECT_EQ(content_->activeInterfaceKind(),
              std::optional<ContentInterfaceKind>(ContentPage::welcome));
    saveScreenshot(u"welcome"_s);
}

TEST_F(ReaderWindowAssemblyTest, ALongSubtitleLeavesTheTitleInTheToolbarAt900Pixels) {
    const QUuid channelID = channelNamed(u"Reader's Companion"_s);
    ASSERT_FALSE(channelID.isNull());
    window_.resize(900, 720);
    ASSERT_TRUE(test_support::showAndExpose(&window_));
    manager_.selectChannel(channelID, std::nullopt);
    auto* titles = window_.findChild<QWidget*>(u"reader-window-titles"_s);
    ASSERT_NE(titles, nullptr);
    auto* toolbar = window_.findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return titles->isVisible(); }));
    EXPECT_LE(titles->geometry().right(), toolbar->contentsRect().right());
    // QToolBar shows this button when its items don't fit and moves the overflow behind it. Absent
    // or hidden both mean that the titles kept their place.
    auto* extension = toolbar->findChild<QWidget*>(u"qt_toolbar_ext_button"_s);
    EXPECT_TRUE(extension == nullptr || !extension->isVisible());
    const QImage picture = window_.grab().toImage();
    // Visible geometry alone would also pass for a blank area; dark pixels show that text was
    // painted.
    EXPECT_GT(darkPixels(picture, QRect(titles->mapTo(&window_, QPoint(0, 0)), titles->size())),
              20);
    saveScreenshot(u"home-900"_s);
}

TEST_F(ReaderWindowAssemblyTest, AClickOnAMapPinOpensThePinPanelWithItsDetail) {
    const QUuid channelID = channelNamed(u"Coastal Almanac"_s);
    const std::optional<ChannelView> view = viewNamed(channelID, u"Lighthouses"_s);
    ASSERT_TRUE(view.has_value());
    manager_.selectChannel(channelID, view->id);
    auto* map = window_.findChild<MapView*>();
    ASSERT_NE(map, nullptr);
    // first() needs a non-empty list.
    ASSERT_FALSE(map->markerIdentifiers().isEmpty());
    const QString marker = map->markerIdentifiers().first();
    const std::optional<QRectF> area = map->markerRect(marker);
    ASSERT_TRUE(area.has_value());

    // The marker's rectangle is in the map's coordinates, as is the click; toPoint() rounds the
    // centre to the nearest whole pixel.
    test_support::clickAt(map, area->center().toPoint());

    ASSERT_NE(map->selectedAnnotation(), nullptr);
    ReaderPopover* panel = nullptr;
    // The selection is expected as soon as the click returns, while the panel gets up to five
    // seconds to appear. The lambda also stores the panel it finds, so passing this assertion
    // guarantees a non-null pointer below.
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] {
            for (auto* popover : window_.findChildren<ReaderPopover*>()) {
                if (popover->isShown()) {
                    panel = popover;
                }
            }
            return panel != nullptr;
        },
        std::chrono::seconds(5)));
    const QString title = map->selectedAnnotation()->title().value_or(QString());
    // An empty title could match any blank label in the panel and prove nothing.
    ASSERT_FALSE(title.isEmpty());
    bool titleShown = false;
    for (const auto* label : panel->findChildren<QLabel*>()) {
        // One visible label with exactly this text is enough; hidden labels don't count.
        titleShown = titleShown || (label->isVisible() && label->text() == title);
    }
    EXPECT_TRUE(titleShown) << title.toStdString();
    saveScreenshot(u"map"_s);
    saveScreenshot(u"map-panel"_s, panel);
}

} // namespace
} // namespace orrisweave
