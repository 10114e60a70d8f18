/*
 * Drives the Home, Downloads, Events and Map interfaces against a real Channel manager, made
 * through the same registry calls the reader would use. A test selects a view, hands the resulting
 * presentation to the interface, acts on its widgets and then reads the outcome back from the
 * manager. Later tests take the toolbar's side: they watch the Map, the download service and the
 * activity list through handlers, and finally through a real toolbar. Those reports arrive from
 * the event loop, so the tests check that nothing came inside the call and then spin until it
 * does. Interfaces and toolbars hold pointers to longer-lived objects, which makes the teardown
 * order matter.
 */
#include "app/interface-views/channel_home_view_controller.h"
#include "app/interface-views/download_activity_controller.h"
#include "app/interface-views/downloads_view_controller.h"
#include "app/interface-views/event_agenda_model.h"
#include "app/interface-views/event_agenda_table_view.h"
#include "app/interface-views/events_view_controller.h"
#include "app/interface-views/interface_views.h"
#include "app/interface-views/interface_views_channel_manager.h"
#include "app/interface-views/map_view.h"
#include "app/interface-views/map_view_controller.h"
#include "app/shell/reader_popover.h"
#include "app/shell/reader_toolbar_controller.h"
#include "core/model/uuid_text.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/app/interface-views/download_test_doubles.h"
#include "tests/support/widgets/content_interface_test_support.h"
#include "tests/support/widgets/scripted_url_opener.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace test_support;

// Registers the interfaces under test on top of the base fixture's Channel and keeps at most one
// of them alive in `shown`. Members are destroyed in reverse order, so `shown` goes before the
// registry, the opener, the loader and the download service it may use.
class InterfaceViewsTest : public EverythingChannelTest {
protected:
    // The base class runs first because the preferences path is built from its folder. The
    // settings factory copies that path and opens an INI file there on each call, so the tests
    // stay away from the user's own settings.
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

    // The interface was made with a raw pointer to the manager, so it is destroyed before the base
    // fixture takes its own objects down.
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

    // Needs an active location, so a test calls select() before it asks.
    std::optional<QUuid> storedSelection() const {
        return manager->library()->activeLocation()->selectedPlacementID();
    }

    std::shared_ptr<HeldDownloadDestination> destination =
        std::make_shared<HeldDownloadDestination>();
    // The held destination leaves each request unanswered until a test declines it, so a started
    // transfer stays active for as long as the test wants. It is declared first because this
    // initializer uses it.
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
    // The size check and the lookup by kind work together: with four entries expected and each
    // found, an extra registration fails the test as surely as a missing one.
    ASSERT_EQ(registry.registrations.size(), std::size(expected));
    for (const auto& registration : expected) {
        SCOPED_TRACE(registration.controller);
        EXPECT_EQ(registry.registration(registration.kind)->needsPresentation,
                  registration.needsPresentation);
        const std::unique_ptr<ContentInterface> made =
            registry.make(registration.kind, {manager.get(), opener.get()});
        // The class name comes from Qt's meta-object and includes the namespace, which is why the
        // expected strings are fully qualified.
        EXPECT_STREQ(made->widget()->metaObject()->className(), registration.controller);
    }
}

TEST_F(InterfaceViewsTest, HomeShowsTheChannelAndItsButtonSelectsTheViewThroughTheManager) {
    auto* home = show<ChannelHomeViewController>(ContentPage::home);
    // A null view ID selects the Channel's own page rather than one of its views.
    shown->show(select(std::nullopt));
    // The button's object name ends in the view's UUID in upper case, so the lookup finds the
    // button for the Map view whatever its title is.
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
    // Closes the loop a reader window would close: a selection goes from the table to the manager,
    // and the manager's notification shows the interface again with the stored state. The observer
    // is tied to the view.
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::readingStateDidChangeNotification), manager.get(), view,
        [this](const Notification&) { shown->show(shownPresentation()); });
    shown->show(select(everything::downloads));
    auto* table = findByName<QTableView>(view, u"downloads-list"_s);
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), u"Report.pdf"_s);

    // The manager's announcement comes inside the table's selection signal; the view is shown
    // again once that has returned, with the stored selection. The snapshot is the same, so
    // its rows stay: nothing is resolved or rebuilt for a selection.
    int resets = 0;
    // Declared after `resets`, so it is destroyed first and takes the connection with it; a later
    // model reset cannot write to a counter that is gone.
    QObject watcher;
    QObject::connect(table->model(), &QAbstractItemModel::modelReset, &watcher, [&] { ++resets; });
    // A rebuilt row would get a new cell widget. Comparing this pointer before and after the
    // selection catches a rebuild that the reset counter alone could miss.
    const auto firstCell = [table] { return table->indexWidget(table->model()->index(0, 3)); };
    QWidget* const cell = firstCell();
    ASSERT_NE(cell, nullptr);
    table->selectRow(1);
    EXPECT_EQ(storedSelection(), everything::secondFile);
    // Delivers the calls queued for the view right now, so the checks below see the state after
    // the second show instead of passing merely because it has not happened yet.
    QApplication::sendPostedEvents(view, QEvent::MetaCall);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(firstCell(), cell);
    EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 1);

    // Shown again after another view, it resolves its rows anew.
    shown->deactivateSurface();
    shown->show(shownPresentation());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 1);
}

TEST_F(InterfaceViewsTest, EventsReportsTheSelectedEventToTheManagerAndForgetsRemovedChannels) {
    auto* events = show<EventsViewController>(ChannelViewKind::events);
    shown->show(select(everything::events));
    // A section heading, then the two events.
    const EventAgendaModel& model = events->agendaModel();
    ASSERT_EQ(model.rowCount(), 3);
    EventAgendaTableView* table = events->tableView();
    // visualRect is in viewport coordinates, so the click goes to the viewport. Index 2 is the
    // last of the three rows and therefore an event, not the heading.
    clickAt(table->viewport(), table->visualRect(model.index(2)).center());
    ASSERT_TRUE(events->selectedEvent());
    const QUuid clicked = events->selectedEvent()->id.placementID;
    // Either event is accepted, because the test does not depend on how the two are ordered within
    // the section.
    EXPECT_TRUE(clicked == everything::firstEvent || clicked == everything::secondEvent);
    ASSERT_TRUE(spinEventLoopUntil([&] { return storedSelection() == clicked; }, 5s));

    InterfaceViewsChannelManager adapter(manager.get());
    EXPECT_EQ(adapter.activeLocation(), manager->library()->activeLocation());

    shown->deactivateSurface();
    // Pruning while the Channel is still listed must keep the session. Only the second prune,
    // after the removal, may drop it; without this first check a prune that forgets everything
    // would pass.
    shown->pruneState(listedChannelIDs());
    EXPECT_TRUE(events->hasSession(everything::channel, everything::events));
    runTask(manager->removeChannel(everything::channel));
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
    // Waits for the refresh to end, not just to begin, so that none is still running when the
    // Channel is removed further down.
    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->foregroundRefreshCount() == 0; }, 10s));

    shown->deactivateSurface();
    const MapViewController::Key key{everything::channel, everything::map};
    ASSERT_TRUE(map->sessions().contains(key));
    shown->pruneState(listedChannelIDs());
    // Both kinds of pruning are tried while the Channel and its Map view still exist, and the
    // session has to survive each of them.
    shown->pruneViewState(*manager->library()->displayedSnapshot(everything::channel));
    EXPECT_TRUE(map->sessions().contains(key));

    runTask(manager->removeChannel(everything::channel));
    shown->pruneState(listedChannelIDs());
    EXPECT_FALSE(map->sessions().contains(key));
}

// An interface that showed a Channel lets its content go once the Channel is removed, even while
// it is not the one shown: a large Channel's snapshot is most of the memory the reader holds.
struct ShownView {
    const char* name;
    ContentInterfaceKind kind;
    std::optional<QUuid> viewID;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const ShownView& view, std::ostream* out) {
    *out << view.name;
}

class InterfaceViewsReleaseTest : public InterfaceViewsTest,
                                  public ::testing::WithParamInterface<ShownView> {};

// Watches the snapshot through a weak pointer, which does not keep it alive. It expires once the
// last owner lets go, so a strong reference left in the interface or elsewhere fails the test.
TEST_P(InterfaceViewsReleaseTest, LetsARemovedChannelsSnapshotGo) {
    shown = registry.make(GetParam().kind, {manager.get(), opener.get()});
    ASSERT_TRUE(showAndExpose(shown->widget()));
    std::weak_ptr<const ChannelSnapshot> snapshot;
    {
        const ContentPresentation presentation = select(GetParam().viewID);
        snapshot = presentation.snapshot;
        shown->show(presentation);
    }
    shown->deactivateSurface();
    runTask(manager->removeChannel(everything::channel));
    // The removal alone may leave the interface holding content for the Channel; the prune, with
    // the Channel gone from the list, is what tells it to let go.
    shown->pruneState(listedChannelIDs());
    EXPECT_TRUE(snapshot.expired());
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, InterfaceViewsReleaseTest,
    ::testing::Values(ShownView{"Home", ContentPage::home, std::nullopt},
                      ShownView{"Downloads", ChannelViewKind::downloads, everything::downloads},
                      ShownView{"Events", ChannelViewKind::events, everything::events},
                      ShownView{"Map", ChannelViewKind::map, everything::map}),
    [](const ::testing::TestParamInfo<ShownView>& info) { return std::string(info.param.name); });

TEST_F(InterfaceViewsTest, AdaptersDoNothingOnceTheManagerIsGone) {
    // A Downloads view is selected first, so the refusal below comes from the missing manager and
    // not from a missing selection.
    select(everything::downloads);
    InterfaceViewsChannelManager adapter(manager.get());
    client->interruptAll();
    manager.reset();
    EXPECT_FALSE(adapter.setSelectedPlacement(everything::firstFile));
    EXPECT_FALSE(adapter.activeLocation());
    // These two return nothing to check; the test is that they come back normally with no manager
    // behind the adapter.
    adapter.refreshChannel();
    adapter.selectChannel(everything::channel, std::nullopt);
}

// ---- What the toolbar reads and asks of the Map interface and the downloads ----

// Counts the reports a toolbar source makes through one handler.
struct Reports {
    std::vector<ReaderMapToolbarEvent> mapEvents;
    int changes = 0;

    std::function<void(ReaderMapToolbarEvent)> mapHandler() {
        return [this](ReaderMapToolbarEvent event) { mapEvents.push_back(event); };
    }
    std::function<void()> handler() {
        return [this] { ++changes; };
    }
    bool has(ReaderMapToolbarEvent event) const {
        return std::find(mapEvents.begin(), mapEvents.end(), event) != mapEvents.end();
    }
};

// Whether the region shows the point.
bool regionShows(const ChannelMapRegion& region, double latitude, double longitude) {
    return std::abs(latitude - region.latitude) <= region.latitudeDelta / 2 &&
           std::abs(longitude - region.longitude) <= region.longitudeDelta / 2;
}

TEST_F(InterfaceViewsTest, TheMapTellsTheToolbarItsStateLaterAndOnlyThroughTheLastHandler) {
    auto* map = show<MapViewController>(ChannelViewKind::map);
    // The toolbar's view of the map is implemented by the interface object, not by its widget, so
    // the cast starts from `shown`.
    auto* source = dynamic_cast<ReaderToolbarMap*>(shown.get());
    ASSERT_NE(source, nullptr);
    Reports replaced, reports;
    // Set only to be replaced by the next line. Its list must still be empty at the end, which
    // shows that the second handler took over instead of being added.
    source->setMapToolbarHandler(replaced.mapHandler());
    source->setMapToolbarHandler(reports.mapHandler());

    ReaderMapToolbarState state = source->mapToolbarState();
    EXPECT_FALSE(state.showsPresentation);
    EXPECT_TRUE(state.suspended);

    ContentPresentation presentation = select(everything::map);
    presentation.presentation.reset();
    shown->show(presentation);
    EXPECT_TRUE(reports.mapEvents.empty()) << "not inside the call that changed the state";
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return reports.has(ReaderMapToolbarEvent::stateChanged); }, 5s));
    state = source->mapToolbarState();
    EXPECT_TRUE(state.showsPresentation);
    EXPECT_TRUE(state.hasPins);
    EXPECT_FALSE(state.suspended);
    EXPECT_FALSE(state.pinsPanelShown);

    // The pin panel opens and closes through the toolbar, and the toolbar hears of both.
    reports.mapEvents.clear();
    // The state changes inside the call and can be read back immediately, while the report of it
    // comes later from the event loop.
    source->setPinsPanelShown(true, map);
    EXPECT_TRUE(map->isPinsPanelShown());
    EXPECT_TRUE(source->mapToolbarState().pinsPanelShown);
    EXPECT_TRUE(reports.mapEvents.empty());
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return reports.has(ReaderMapToolbarEvent::stateChanged); }, 5s));
    // Closing works without an anchor, so null is enough here.
    source->setPinsPanelShown(false, nullptr);
    EXPECT_FALSE(map->isPinsPanelShown());
    EXPECT_FALSE(source->mapToolbarState().pinsPanelShown);

    // Selecting a pin on the map asks the toolbar for the panel.
    ASSERT_FALSE(map->annotations().isEmpty());
    map->mapView()->selectAnnotation(map->annotations().begin().value());
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return reports.has(ReaderMapToolbarEvent::panelRequested); }, 5s));

    // Another interface showing suspends the map.
    shown->deactivateSurface();
    EXPECT_TRUE(source->mapToolbarState().suspended);
    EXPECT_TRUE(replaced.mapEvents.empty());
    // The interface outlives this test's reports: a change still on its way must not reach them.
    source->setMapToolbarHandler({});
}

TEST_F(InterfaceViewsTest, TheToolbarsMapCommandsMoveTheCamera) {
    auto* map = show<MapViewController>(ChannelViewKind::map);
    auto* source = dynamic_cast<ReaderToolbarMap*>(shown.get());
    ASSERT_NE(source, nullptr);
    ContentPresentation presentation = select(everything::map);
    presentation.presentation.reset();
    shown->show(presentation);
    // Read right after the first show and before the camera moves: this is the view that the reset
    // command has to bring back.
    const ChannelMapRegion opening = map->mapView()->region();
    // Covers just latitudes -60.25 to -59.75 and longitudes -150.25 to -149.75. Moving there first
    // means a command that does nothing cannot pass by leaving the opening camera in place.
    const ChannelMapRegion away{-60, -150, 0.5, 0.5};

    map->mapView()->setRegion(away);
    source->performMapCommand(ReaderMapCommand::showAllPins);
    const ChannelMapRegion all = map->mapView()->region();
    ASSERT_TRUE(map->presentation());
    for (const ChannelMapPin& pin : map->presentation()->pins) {
        EXPECT_TRUE(regionShows(all, pin.latitude, pin.longitude)) << pin.title.toStdString();
    }

    map->mapView()->setRegion(away);
    // The moved camera has to be stored in the map's state before the reset, so that the reset is
    // shown to override a remembered position and not just an untouched one.
    ASSERT_TRUE(map->state().camera);
    EXPECT_NEAR(map->state().camera->latitude, away.latitude, 1e-6);
    source->performMapCommand(ReaderMapCommand::resetView);
    const ChannelMapRegion reset = map->mapView()->region();
    EXPECT_NEAR(reset.latitude, opening.latitude, 1e-6);
    EXPECT_NEAR(reset.longitude, opening.longitude, 1e-6);
    EXPECT_NEAR(reset.latitudeDelta, opening.latitudeDelta, 1e-6);
    EXPECT_NEAR(reset.longitudeDelta, opening.longitudeDelta, 1e-6);
}

// Fresh UUIDs give each row its own identity, so two calls make two separate transfers. The name
// is also the end of the URL and must be valid there, because the parsed result is dereferenced.
ChannelDownloadRow downloadRow(const QString& name) {
    return ChannelDownloadRow{{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()},
                              name,
                              *ChannelURL::parse(u"https://files.example.com/"_s + name),
                              std::nullopt,
                              std::nullopt};
}

TEST_F(InterfaceViewsTest, TheDownloadServiceCountsActiveTransfersForTheToolbar) {
    // Goes through the interface the toolbar uses, while the transfers are started on the service
    // itself.
    ReaderToolbarDownloads& source = downloads;
    Reports replaced, reports;
    source.setTransfersChangedHandler(replaced.handler());
    source.setTransfersChangedHandler(reports.handler());
    EXPECT_EQ(source.activeTransferCount(), 0);

    downloads.startDownload(downloadRow(u"a.pdf"_s), nullptr, u"Notes"_s);
    downloads.startDownload(downloadRow(u"b.pdf"_s), nullptr, u"Notes"_s);
    EXPECT_EQ(source.activeTransferCount(), 2);
    EXPECT_EQ(reports.changes, 0) << "not inside the call that changed the transfers";
    // At least one report, not exactly two: the test leaves open whether two starts in a row are
    // announced together or one by one.
    ASSERT_TRUE(spinEventLoopUntil([&] { return reports.changes >= 1; }, 5s));

    // Declined: the transfer is no longer active, and the toolbar hears of it.
    const int before = reports.changes;
    destination->declineOldest();
    // Waits for the count and the report together. With two transfers held, the first decline
    // leaves one active and the second leaves none.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return source.activeTransferCount() == 1 && reports.changes > before; }, 5s));
    destination->declineOldest();
    ASSERT_TRUE(spinEventLoopUntil([&] { return source.activeTransferCount() == 0; }, 5s));
    EXPECT_EQ(replaced.changes, 0);
    // The service outlives this test's reports: a change still on its way must not reach them.
    source.setTransfersChangedHandler({});
}

TEST_F(InterfaceViewsTest, TheDownloadActivityTogglesClosesAndReportsItsVisibility) {
    QWidget readerWindow;
    readerWindow.resize(800, 600);
    ASSERT_TRUE(showAndExpose(&readerWindow));
    // A child of the reader window, which deletes it; it serves as the widget the popup is
    // attached to.
    auto* anchor = new QWidget(&readerWindow);
    DownloadActivityController controller(&downloads, &readerWindow);
    ReaderToolbarDownloadActivity& activity = controller;
    Reports replaced, reports;
    activity.setVisibilityChangedHandler(replaced.handler());
    activity.setVisibilityChangedHandler(reports.handler());
    EXPECT_FALSE(activity.activityVisibility().shown());

    activity.toggleActivity(anchor);
    ReaderDownloadActivityVisibility visibility = activity.activityVisibility();
    EXPECT_TRUE(visibility.popupShown);
    EXPECT_FALSE(visibility.detached);
    EXPECT_TRUE(visibility.shown());
    EXPECT_EQ(reports.changes, 0) << "not inside the toolbar's own call";
    ASSERT_TRUE(spinEventLoopUntil([&] { return reports.changes >= 1; }, 5s));

    // Detached, the list stays when the toolbar closes only an attached popup, and while a sheet
    // is up on its window the button leaves it alone.
    controller.detach();
    visibility = activity.activityVisibility();
    EXPECT_TRUE(visibility.detached);
    EXPECT_TRUE(visibility.detachedWindowVisible);
    activity.closeActivity(ReaderActivityClosing::attachedPopup);
    EXPECT_TRUE(activity.activityVisibility().shown());
    // A window-modal sheet blocks the window it belongs to, so it is opened on whichever window
    // the controller currently presents in.
    auto* sheet = new QDialog(controller.presentationWindow());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    // The list must still be shown after this press. The same call closes it a few lines below,
    // once the sheet is gone.
    activity.toggleActivity(anchor);
    EXPECT_TRUE(activity.activityVisibility().shown());
    sheet->reject();
    delete sheet;
    int before = reports.changes;
    activity.toggleActivity(anchor);
    EXPECT_FALSE(activity.activityVisibility().shown());
    ASSERT_TRUE(spinEventLoopUntil([&] { return reports.changes > before; }, 5s));

    // Attached again: either closing closes it.
    for (const ReaderActivityClosing closing :
         {ReaderActivityClosing::attachedPopup, ReaderActivityClosing::everything}) {
        activity.toggleActivity(anchor);
        ASSERT_TRUE(activity.activityVisibility().popupShown);
        EXPECT_FALSE(activity.activityVisibility().detached);
        before = reports.changes;
        activity.closeActivity(closing);
        EXPECT_FALSE(activity.activityVisibility().shown());
        ASSERT_TRUE(spinEventLoopUntil([&] { return reports.changes > before; }, 5s));
    }
    EXPECT_EQ(replaced.changes, 0);
}

// A reader window whose toolbar reads the real download service, activity list and Map.
class InterfaceViewsToolbarTest : public InterfaceViewsTest {
protected:
    // Built from the inside out: the activity needs the window, and the toolbar takes the window,
    // the splitter, the manager and the activity. The splitter belongs to the window once it is
    // the central widget.
    void SetUp() override {
        InterfaceViewsTest::SetUp();
        window = std::make_unique<QMainWindow>();
        auto* split = new QSplitter;
        split->addWidget(new QWidget);
        split->addWidget(new QWidget);
        window->setCentralWidget(split);
        window->resize(1100, 700);
        activity = std::make_unique<DownloadActivityController>(&downloads, window.get());
        toolbar = std::make_unique<ReaderToolbarController>(
            window.get(), split, *manager, [] {}, &content, &downloads, activity.get());
        ASSERT_TRUE(showAndExpose(window.get()));
    }

    // Undoes SetUp in reverse, so that the toolbar is gone before the activity and the window
    // whose pointers it was given, and the download service outlives them all.
    void TearDown() override {
        toolbar.reset();
        activity.reset();
        window.reset();
        InterfaceViewsTest::TearDown();
    }

    SingleInterfaceContent content;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<DownloadActivityController> activity;
    std::unique_ptr<ReaderToolbarController> toolbar;
};

TEST_F(InterfaceViewsToolbarTest, TheDownloadsButtonCountsTheServicesTransfersAndOpensTheList) {
    select(everything::downloads);
    QToolButton* button = toolbar->downloadsButton();
    ASSERT_TRUE(toolbar->item(u"reader-downloads"_s));
    EXPECT_EQ(button->accessibleName(), u"Downloads"_s);

    downloads.startDownload(downloadRow(u"a.pdf"_s), nullptr, u"Notes"_s);
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return button->accessibleName() == u"Downloads, 1 active"_s; }, 5s));
    EXPECT_EQ(button->text(), u"1"_s);

    // The click needs a button that is on screen, and the toolbar may lay it out later than it
    // updates the name.
    ASSERT_TRUE(spinEventLoopUntil([&] { return button->isVisible(); }, 5s));
    click(button);
    EXPECT_TRUE(activity->isShown());
    EXPECT_TRUE(button->isChecked());
    activity->closeActivity(ReaderActivityClosing::everything);
    // The list is closed from outside the toolbar, so the button learns of it through the
    // visibility report and is unchecked a little later.
    ASSERT_TRUE(spinEventLoopUntil([&] { return !button->isChecked(); }, 5s));
    // The tool tip offers to show the list again and still counts the transfer: closing the list
    // leaves the transfer running.
    EXPECT_EQ(button->toolTip(), u"Show Downloads, 1 active"_s);

    destination->declineOldest();
    ASSERT_TRUE(spinEventLoopUntil([&] { return button->accessibleName() == u"Downloads"_s; }, 5s));
}

TEST_F(InterfaceViewsToolbarTest, ThePinsButtonOpensTheMapsPanelAndSelectingAPinOpensItToo) {
    auto* map = show<MapViewController>(ChannelViewKind::map);
    // Makes the Map interface known to the toolbar's content before the reading context is
    // presented, since the toolbar looks there for the map it should control.
    content.make(ChannelViewKind::map, shown.get());
    ContentPresentation presentation = select(everything::map);
    presentation.presentation.reset();
    shown->show(presentation);
    toolbar->presentReadingContext();
    QAction* showAll = toolbar->item(u"map-show-all"_s);
    ASSERT_NE(showAll, nullptr);
    EXPECT_TRUE(showAll->isEnabled());

    QToolButton* pins = toolbar->mapPinsButton();
    ASSERT_TRUE(spinEventLoopUntil([&] { return pins->isVisible(); }, 5s));
    click(pins);
    EXPECT_TRUE(map->isPinsPanelShown());
    EXPECT_TRUE(pins->isChecked());
    map->closePinsPanel();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !pins->isChecked(); }, 5s));

    // The pins button takes no keyboard focus; Return on the map opens the list instead.
    QTest::keyClick(map->mapView(), Qt::Key_Return);
    ASSERT_TRUE(spinEventLoopUntil([&] { return map->isPinsPanelShown(); }, 5s));
    // The popover hangs from the toolbar's button although nobody clicked it, which shows that the
    // toolbar answered the request. With no pin selected it opens on the list, so showingDetail
    // stays false.
    EXPECT_EQ(map->popover()->anchor(), pins);
    EXPECT_FALSE(map->state().showingDetail);
    map->closePinsPanel();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !pins->isChecked(); }, 5s));

    // Takes the same route through the toolbar, this time started by a selected pin; the button
    // ends up both as the anchor and checked.
    map->mapView()->selectAnnotation(map->annotations().begin().value());
    ASSERT_TRUE(spinEventLoopUntil([&] { return map->isPinsPanelShown(); }, 5s));
    EXPECT_EQ(map->popover()->anchor(), pins);
    ASSERT_TRUE(spinEventLoopUntil([&] { return pins->isChecked(); }, 5s));
}

} // namespace
} // namespace orrisweave
