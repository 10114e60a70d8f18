#include "app/interface-views/channel_home_view_controller.h"
#include "app/interface-views/downloads_view_controller.h"
#include "app/interface-views/event_agenda_model.h"
#include "app/interface-views/event_agenda_table_view.h"
#include "app/interface-views/events_view_controller.h"
#include "app/interface-views/interface_views.h"
#include "app/interface-views/interface_views_channel_manager.h"
#include "app/interface-views/map_view.h"
#include "app/interface-views/map_view_controller.h"
#include "core/model/uuid_text.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/app/interface-views/download_test_doubles.h"
#include "tests/support/widgets/content_interface_test_support.h"
#include "tests/support/widgets/scripted_url_opener.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace test_support;

class InterfaceViewsTest : public EverythingChannelTest {
protected:
    void SetUp() override {
        EverythingChannelTest::SetUp();
        const QString preferencesFile = folder.filePath(u"preferences.ini"_s);
        registerInterfaceViews(
            registry, downloads,
            [preferencesFile] {
                return std::make_unique<QSettings>(preferencesFile, QSettings::IniFormat);
            },
            loader);
    }

    void TearDown() override {
        shown.reset();
        EverythingChannelTest::TearDown();
    }

    // Makes, shows and keeps the interface of `kind`.
    template <typename Controller> Controller* show(const ContentInterfaceKind& kind) {
        shown = registry.make(kind, {manager.get(), opener.get()});
        auto* controller = qobject_cast<Controller*>(shown->widget());
        EXPECT_NE(controller, nullptr);
        shown->widget()->resize(900, 600);
        EXPECT_TRUE(showAndExpose(shown->widget()));
        return controller;
    }

    std::optional<QUuid> storedSelection() const {
        return manager->library()->activeLocation()->selectedPlacementID();
    }

    std::shared_ptr<HeldDownloadDestination> destination =
        std::make_shared<HeldDownloadDestination>();
    ReaderDownloadService downloads{destination, std::make_shared<UnreachedFileDownloader>()};
    std::shared_ptr<ScriptedImageLoader> loader = std::make_shared<ScriptedImageLoader>();
    std::shared_ptr<ScriptedURLOpener> opener = std::make_shared<ScriptedURLOpener>();
    RecordingInterfaceRegistry registry;
    std::unique_ptr<ContentInterface> shown;
};

TEST_F(InterfaceViewsTest, RegistersHomeDownloadsEventsAndMap) {
    const struct {
        ContentInterfaceKind kind;
        bool needsPresentation;
        const char* controller;
    } expected[] = {
        {ContentPage::home, false, "orrisweave::ChannelHomeViewController"},
        {ChannelViewKind::downloads, true, "orrisweave::DownloadsViewController"},
        {ChannelViewKind::events, true, "orrisweave::EventsViewController"},
        {ChannelViewKind::map, false, "orrisweave::MapViewController"},
    };
    ASSERT_EQ(registry.registrations.size(), std::size(expected));
    for (const auto& registration : expected) {
        SCOPED_TRACE(registration.controller);
        EXPECT_EQ(registry.registration(registration.kind)->needsPresentation,
                  registration.needsPresentation);
        const std::unique_ptr<ContentInterface> made =
            registry.make(registration.kind, {manager.get(), opener.get()});
        EXPECT_STREQ(made->widget()->metaObject()->className(), registration.controller);
    }
}

TEST_F(InterfaceViewsTest, HomeShowsTheChannelAndItsButtonSelectsTheViewThroughTheManager) {
    auto* home = show<ChannelHomeViewController>(ContentPage::home);
    shown->show(select(std::nullopt));
    auto* button = findByName<QPushButton>(home, u"channel-home-interface-"_s +
                                                     upperCaseUUIDText(everything::map));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(manager->sidebarSelection());
    EXPECT_EQ(*manager->sidebarSelection(),
              ChannelSidebarSelection::view(everything::channel, everything::map));
    EXPECT_EQ(manager->readingContext()->location.viewID, everything::map);
}

TEST_F(InterfaceViewsTest, DownloadsListsTheFilesAndStoresTheSelectionThroughTheManager) {
    auto* view = show<DownloadsViewController>(ChannelViewKind::downloads);
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::readingStateDidChangeNotification), manager.get(), view,
        [this](const Notification&) { shown->show(shownPresentation()); });
    shown->show(select(everything::downloads));
    auto* table = findByName<QTableWidget>(view, u"downloads-list"_s);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), u"Report.pdf"_s);

    // The manager's announcement comes inside the table's selection signal; the table is shown
    // again once that has returned, with the stored selection.
    const auto marked = [table] { return table->item(0, 0)->data(Qt::UserRole).isValid(); };
    table->item(0, 0)->setData(Qt::UserRole, 1);
    table->selectRow(1);
    EXPECT_EQ(storedSelection(), everything::secondFile);
    EXPECT_TRUE(marked());
    ASSERT_TRUE(spinEventLoopUntil([&] { return !marked(); }, 5s));
    EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 1);
}

TEST_F(InterfaceViewsTest, EventsReportsTheSelectedEventToTheManagerAndForgetsRemovedChannels) {
    auto* events = show<EventsViewController>(ChannelViewKind::events);
    shown->show(select(everything::events));
    // A section heading, then the two events.
    const EventAgendaModel& model = events->agendaModel();
    ASSERT_EQ(model.rowCount(), 3);
    EventAgendaTableView* table = events->tableView();
    clickAt(table->viewport(), table->visualRect(model.index(2)).center());
    ASSERT_TRUE(events->selectedEvent());
    const QUuid clicked = events->selectedEvent()->id.placementID;
    EXPECT_TRUE(clicked == everything::firstEvent || clicked == everything::secondEvent);
    ASSERT_TRUE(spinEventLoopUntil([&] { return storedSelection() == clicked; }, 5s));

    InterfaceViewsChannelManager adapter(manager.get());
    EXPECT_EQ(adapter.activeLocation(), manager->library()->activeLocation());

    shown->deactivateSurface();
    shown->pruneState(listedChannelIDs());
    EXPECT_TRUE(events->hasSession(everything::channel, everything::events));
    manager->removeChannel(everything::channel);
    shown->pruneState(listedChannelIDs());
    EXPECT_FALSE(events->hasSession(everything::channel, everything::events));
}

TEST_F(InterfaceViewsTest, MapShowsThePinsRefreshesThroughTheManagerAndPrunesItsSessions) {
    auto* map = show<MapViewController>(ChannelViewKind::map);
    ContentPresentation presentation = select(everything::map);
    presentation.presentation.reset(); // a Map view needs none
    shown->show(presentation);
    EXPECT_EQ(map->annotations().size(), 2);
    EXPECT_TRUE(shown->prunesViewState());

    // The pin panel's "Refresh Channel" goes to the manager.
    qsizetype before = server.requestCount();
    InterfaceViewsChannelManager(manager.get()).refreshChannel();
    ASSERT_TRUE(spinEventLoopUntil([&] { return server.requestCount() > before; }, 10s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->foregroundRefreshCount() == 0; }, 10s));

    shown->deactivateSurface();
    const MapViewController::Key key{everything::channel, everything::map};
    ASSERT_TRUE(map->sessions().contains(key));
    shown->pruneState(listedChannelIDs());
    shown->pruneViewState(*manager->library()->displayedSnapshot(everything::channel));
    EXPECT_TRUE(map->sessions().contains(key));

    manager->removeChannel(everything::channel);
    shown->pruneState(listedChannelIDs());
    EXPECT_FALSE(map->sessions().contains(key));
}

TEST_F(InterfaceViewsTest, AdaptersDoNothingOnceTheManagerIsGone) {
    select(everything::downloads);
    InterfaceViewsChannelManager adapter(manager.get());
    client->interruptAll();
    manager.reset();
    EXPECT_FALSE(adapter.setSelectedPlacement(everything::firstFile));
    EXPECT_FALSE(adapter.activeLocation());
    adapter.refreshChannel();
    adapter.selectChannel(everything::channel, std::nullopt);
}

} // namespace
} // namespace orrisweave
