/*
 * Moves the sidebar selection through a content area that stands in a shown window and checks
 * which interface answers. Each change of selection goes through the channel manager of the base
 * fixture, which the content area is given in SetUp; shown() then reads the active interface back
 * from the content area and checks the type and visibility of its widget.
 */
#include "app/collections/collection_interfaces.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/interface-views/channel_home_view_controller.h"
#include "app/interface-views/downloads_view_controller.h"
#include "app/interface-views/events_view_controller.h"
#include "app/interface-views/interface_views.h"
#include "app/interface-views/map_view_controller.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/welcome_interface.h"
#include "app/shell/welcome_view_controller.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/app/interface-views/download_test_doubles.h"
#include "tests/support/widgets/content_interface_test_support.h"
#include "tests/support/widgets/widget_input.h"

#include <QLabel>
#include <QSettings>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The content area with the real interfaces registered as the application registers them.
class ContentAreaHostingTest : public EverythingChannelTest {
protected:
    void SetUp() override {
        EverythingChannelTest::SetUp();
        const QString preferencesFile = folder.filePath(u"preferences.ini"_s);
        // The collection interfaces get one settings object at once, while the interface views get
        // the maker itself. Both open the same INI file in the test's own folder, so the settings
        // of the user running the tests stay out of it.
        const auto makePreferences = [preferencesFile] {
            return std::make_unique<QSettings>(preferencesFile, QSettings::IniFormat);
        };
        content = std::make_unique<ContentViewController>();
        registerWelcomeInterface(*content);
        registerCollectionInterfaces(*content, makePreferences(), loader);
        registerInterfaceViews(*content, downloads, makePreferences, loader);
        content->setChannelManager(manager.get());
        content->resize(1000, 700);
        ASSERT_TRUE(showAndExpose(content.get()));
    }

    void TearDown() override {
        // The content area holds a plain pointer to the manager, so it has to go before the base
        // fixture takes its own parts down.
        content.reset();
        EverythingChannelTest::TearDown();
    }

    template <typename Controller> Controller* shown() const {
        ContentInterface* active = content->activeInterface();
        // No active interface and an interface of another type both end as null here. The checks
        // are EXPECT because ASSERT cannot be used in a function that returns a value, so a caller
        // must be ready for null.
        Controller* controller = active ? qobject_cast<Controller*>(active->widget()) : nullptr;
        EXPECT_NE(controller, nullptr);
        EXPECT_TRUE(controller && controller->isVisible());
        return controller;
    }

    std::shared_ptr<HeldDownloadDestination> destination =
        std::make_shared<HeldDownloadDestination>();
    // Declared before the content area, which is given a reference to it: members are destroyed in
    // reverse order, so the service outlives its user.
    ReaderDownloadService downloads{destination, std::make_shared<UnreachedFileDownloader>()};
    std::shared_ptr<ScriptedImageLoader> loader = std::make_shared<ScriptedImageLoader>();
    std::unique_ptr<ContentViewController> content;
};

TEST_F(ContentAreaHostingTest, EverySelectionShowsItsInterfaceAndEachIsMadeOnce) {
    select(std::nullopt);
    shown<ChannelHomeViewController>();

    select(everything::browse);
    auto* browse = shown<BrowseViewController>();
    select(everything::bookmarks);
    shown<BookmarksViewController>();
    select(everything::downloads);
    shown<DownloadsViewController>();
    select(everything::events);
    shown<EventsViewController>();
    select(everything::map);
    shown<MapViewController>();
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    shown<WelcomeViewController>();

    select(everything::browse);
    // Five other selections lie between the two visits to browse, and the same pointer must come
    // back.
    EXPECT_EQ(shown<BrowseViewController>(), browse);
    EXPECT_FALSE(content->emptyStateLabel()->isVisible());
}

} // namespace
} // namespace orrisweave
