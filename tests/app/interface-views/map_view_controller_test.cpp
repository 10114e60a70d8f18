/*
 * Drives a MapViewController with small Channel snapshots built in memory and checks that the map,
 * the pin panel and the remembered state agree. A list of PinSpec becomes records and placements
 * in a snapshot; showing one of its views creates annotations, which the tests look up by
 * placement ID. Deactivating the surface suspends the controller, and the next showMap resumes it
 * from the session kept for that Channel and view. Expected pixel positions come from the padding
 * of a fit: 32 left, 64 right, 44 above and below. Selections, clicks, resizes and tile failures
 * are then played against that state.
 */
#include "app/interface-views/map_panel_view.h"
#include "app/interface-views/map_pin_list_model.h"
#include "app/interface-views/map_tile_source.h"
#include "app/interface-views/map_view.h"
#include "app/interface-views/map_view_controller.h"
#include "app/shell/reader_popover.h"
#include "core/model/notification_center.h"
#include "core/model/url_error.h"
#include "core/reading/map_resolver.h"
#include "tests/app/interface-views/map_test_pins.h"
#include "tests/support/snapshot_fixtures.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using reading_test::uuid;

// IDs come from separate number ranges: records from 1000 and placements from 2000. Pin numbers
// therefore have to stay below 1000, or a record would get the ID of a placement.
const QUuid channelID = uuid(1);
const QUuid otherChannelID = uuid(2);
const QUuid pinTypeID = uuid(10);
const QUuid viewA = uuid(50);
const QUuid viewB = uuid(51);
const QUuid brokenView = uuid(52);
const QUuid collectionA = uuid(30);
const QUuid collectionB = uuid(31);

struct PinSpec {
    int number = 0;
    double latitude = 0;
    double longitude = 0;
    QString color = u"#FF0000"_s;
};

// The ID of the pin's placement, not of its record. Annotations, selection and list rows are keyed
// by it.
QUuid pinID(int number) {
    return uuid(2000 + number);
}

ChannelObjectType pinType() {
    return reading_test::mapPinSchema(pinTypeID, 1);
}

ChannelRecord pinRecord(const PinSpec& pin) {
    using reading_test::number;
    using reading_test::text;
    return reading_test::record(uuid(1000 + pin.number), pinType(),
                                {{u"title"_s, text(u"Pin %1"_s.arg(pin.number))},
                                 {u"latitude"_s, number(QString::number(pin.latitude, 'g', 17))},
                                 {u"longitude"_s, number(QString::number(pin.longitude, 'g', 17))},
                                 {u"color"_s, text(pin.color)},
                                 {u"glyphColor"_s, text(u"#FFFFFF"_s)}});
}

ChannelView mapView(const QUuid& id, const QUuid& collection, const QString& name) {
    ChannelView view = reading_test::view(id, ChannelViewKind::map, collection);
    view.name = name;
    // An empty configuration has no opening region, so such a view opens on a fit of its pins.
    view.map = ChannelMapConfiguration{};
    return view;
}

// A Channel with two Map views ("Harbour" and "Hills") and a third that names no collection,
// which does not resolve.
ChannelSnapshot mapSnapshot(const std::vector<PinSpec>& pinsA,
                            const std::vector<PinSpec>& pinsB = {},
                            std::optional<ChannelMapRegion> openingA = std::nullopt) {
    ChannelSnapshot snapshot;
    snapshot.channel.id = channelID;
    snapshot.objectTypes = {pinType()};
    std::vector<ChannelPlacement> placementsA;
    std::vector<ChannelPlacement> placementsB;
    // Each pin gives a record and a placement that refers to it. The records of both collections
    // go into one list, so a pin number should be used only once across pinsA and pinsB.
    for (const PinSpec& pin : pinsA) {
        snapshot.records.push_back(pinRecord(pin));
        placementsA.push_back(ChannelPlacement::record(pinID(pin.number), uuid(1000 + pin.number)));
    }
    for (const PinSpec& pin : pinsB) {
        snapshot.records.push_back(pinRecord(pin));
        placementsB.push_back(ChannelPlacement::record(pinID(pin.number), uuid(1000 + pin.number)));
    }
    snapshot.collections = {reading_test::collection(collectionA, std::move(placementsA)),
                            reading_test::collection(collectionB, std::move(placementsB))};
    ChannelView harbour = mapView(viewA, collectionA, u"Harbour"_s);
    harbour.map->openingView = openingA;
    ChannelView broken = mapView(brokenView, collectionA, u"Broken"_s);
    // Without its start collection the view can't resolve, although the collection itself exists
    // and has pins.
    broken.startCollectionID.reset();
    // The order matters to tests that reach views by index: Hills is at 1.
    snapshot.views = {harbour, mapView(viewB, collectionB, u"Hills"_s), broken};
    return snapshot;
}

// Returns a reference into the snapshot, which must outlive its use. A temporary snapshot passed
// to show() lives until that call has ended, which is long enough.
const ChannelView& viewOf(const ChannelSnapshot& snapshot, const QUuid& id) {
    for (const ChannelView& view : snapshot.views) {
        if (view.id == id) {
            return view;
        }
    }
    throw std::logic_error("no such view");
}

// Numbers start at 1 and the pins lie on a diagonal, 0.01 degrees apart both ways: pin 1 at
// (40.01, -2.99), pin 30 at (40.3, -2.7).
std::vector<PinSpec> numberedPins(int count) {
    std::vector<PinSpec> pins;
    for (int number = 1; number <= count; ++number) {
        pins.push_back({number, 40 + number * 0.01, -3 + number * 0.01});
    }
    return pins;
}

class CountingRefresher final : public MapChannelRefreshing {
public:
    void refreshChannel() override { ++count; }
    int count = 0;
};

// Tiles that fail or arrive as the test says.
class SwitchableTileLoader final : public MapTileLoading {
public:
    QCoro::Task<QImage> loadTile(ChannelURL url, TaskCancellationHandle) override {
        // Counted before the failure, so failed loads are included.
        ++calls;
        if (fail) {
            throw URLError(URLError::Code::notConnectedToInternet, url);
        }
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(Qt::darkGreen);
        co_return tile;
    }
    bool fail = true;
    int calls = 0;
};

// Counts the notifications the controller posts, by name. The controller is declared last and so
// destroyed first, while the counters, the observer and the panel's anchor still exist.
class MapViewControllerTest : public ::testing::Test {
protected:
    MapViewControllerTest() {
        const auto count = [this](const QString& name) {
            NotificationCenter::defaultCenter().observe(
                name, &controller, &observer,
                [this](const Notification& note) { ++posts[note.name]; });
        };
        count(MapViewController::stateDidChangeNotification);
        count(MapViewController::panelRequestedNotification);
    }

    // Closes the panel while its anchor widget is still alive.
    ~MapViewControllerTest() override { controller.closePinsPanel(); }

    void show(const ChannelSnapshot& snapshot, const QUuid& view) {
        controller.showMap(snapshot, viewOf(snapshot, view));
    }

    // Gives null for a pin that isn't on the map. pointOf dereferences the result, so use that
    // only for pins that are shown.
    std::shared_ptr<MapPinAnnotation> annotation(int number) const {
        return controller.annotations().value(pinID(number));
    }

    MapView& map() const { return *controller.mapView(); }
    MapPanelView& panel() const { return *controller.panel(); }

    QPointF pointOf(int number) const {
        return map().pointForCoordinate(annotation(number)->coordinate());
    }

    // Clicks the pin's row in the shown list, as the reader would.
    void clickRow(int number) {
        QListView* list = panel().pinList();
        const std::optional<int> row = panel().pinModel()->rowOf(pinID(number));
        ASSERT_TRUE(row);
        list->scrollTo(panel().pinModel()->index(*row));
        const QRect cell = list->visualRect(panel().pinModel()->index(*row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Clicks the pin's marker on the map.
    void clickMarker(int number) {
        const std::optional<QRectF> marker = map().markerRect(mapMarkerIdentifier(pinID(number)));
        ASSERT_TRUE(marker);
        QTest::mouseClick(&map(), Qt::LeftButton, {}, marker->center().toPoint());
    }

    void openPanel() {
        controller.showPinsPanel(&anchor);
        ASSERT_TRUE(controller.isPinsPanelShown());
    }

    QObject observer;
    QHash<QString, int> posts;
    QWidget anchor;
    MapViewController controller;
};

// Opening region

TEST_F(MapViewControllerTest, FitsPinsAcrossTheDateLineInsideThePadding) {
    // From 170 east to 170 west the short way is 20 degrees across the date line; the long way
    // would be 340.
    show(mapSnapshot({{1, 0, 170}, {2, 0, -170}}), viewA);
    const ChannelMapRegion fitted =
        ChannelMapResolver::fittingRegion(controller.presentation()->pins);
    // The middle is the date line, which may be written as 180 or -180, so the sign is dropped.
    EXPECT_DOUBLE_EQ(std::abs(fitted.longitude), 180);
    EXPECT_DOUBLE_EQ(fitted.longitudeDelta, 20);

    // 20 degrees across fill the width less the padding (32 left, 64 right); the thin band of
    // latitude sits in the middle of the height less 44 above and below.
    const QPointF west = pointOf(1);
    const QPointF east = pointOf(2);
    EXPECT_NEAR(west.x(), 32, 0.5);
    // With the width of 800, pin 2 lands at 800 - 64 = 736, and 704 pixels lie between the two
    // pins.
    EXPECT_NEAR(east.x(), MapViewController::defaultWidth - 64, 0.5);
    EXPECT_NEAR(west.y(), 44 + (MapViewController::defaultHeight - 88) / 2.0, 0.5);
    // The padded area is centred at 32 + 352 = 384, the view at 400. The view's centre is
    // therefore 16 pixels east of the date line: 16 * 20 / 704 = 0.4545 degrees, which is
    // longitude -179.5455, or 179.5455 without the sign.
    EXPECT_NEAR(std::abs(map().region().longitude), 180 + (32 - 64) / 2.0 * 20 / 704, 1e-6);
    // The opening fit is where the reader starts, and what the session remembers.
    EXPECT_EQ(controller.state().camera, map().region());
}

// Walks through the order of choice for the opening region: a camera saved in the session wins,
// then the region authored in the view, then a fit of the pins, and the whole world when there are
// no pins.
TEST_F(MapViewControllerTest, OpensOnTheSavedCameraThenTheAuthoredRegionThenAFit) {
    const ChannelMapRegion authored{50, 10, 2, 8};
    const ChannelSnapshot snapshot = mapSnapshot(numberedPins(3), {}, authored);
    show(snapshot, viewA);
    // The authored region, fitted with the padding: its longitude span fills the padded width.
    const MapRect fittedRect = mapRectFittingRegion(authored);
    const MapRect visible = map().visibleMapRect();
    // Map units are large numbers, so the tolerance is a fraction of the visible width and not a
    // fixed amount.
    const double tolerance = visible.width * 1e-9;
    // The right padding is 32 pixels wider than the left, so the middle of the view lies 16 pixels
    // to the right of the region's middle.
    EXPECT_NEAR(visible.midX(), fittedRect.midX() + (64 - 32) / 2.0 * visible.width / 800,
                tolerance);
    // Eight degrees of longitude fill 704 pixels, so the full 800 show 8 * 800 / 704, about 9.09
    // degrees.
    EXPECT_NEAR(visible.width, fittedRect.width * 800 / 704, tolerance);

    map().zoomIn();
    const ChannelMapRegion seen = map().region();
    controller.deactivateSurface();
    // Moves the map after the surface was deactivated. If the session still followed the map,
    // showing the view again would bring back this region and not the saved one.
    map().setRegion({0, 0, 100, 100});
    show(snapshot, viewA);
    EXPECT_EQ(map().region(), seen);

    // Reset forgets the camera and fits the authored region again.
    controller.resetView();
    // The pins are clustered near (40, -3), so a fit to them would give a quite different
    // rectangle. An exact match shows that the authored region was used.
    EXPECT_EQ(map().visibleMapRect(), visible);

    // Without pins: the world, and the empty state.
    show(mapSnapshot({}, {}), viewB);
    const QPointF centre = map().pointForCoordinate({0, 0});
    EXPECT_NEAR(centre.x(), 32 + 704 / 2.0, 0.5);
    // The scale is in map units per pixel: the whole width of the world covers 704 pixels, the
    // view's width less the padding.
    EXPECT_NEAR(map().camera().scale(), mapWorldSize / 704, 1e-6);
    // isHidden() tells whether a widget itself was hidden. isVisible() would be false here in any
    // case, as the panel is not open.
    EXPECT_FALSE(panel().findChild<QWidget*>(u"map-empty-stack"_s)->isHidden());
    EXPECT_TRUE(panel().pinList()->isHidden());
}

TEST_F(MapViewControllerTest, WaitsForASizeBeforeOpening) {
    // With no size there is nothing to fit into, so the view must not settle on a camera yet.
    // Saving one here would later be taken for the reader's own position.
    controller.resize(0, 0);
    show(mapSnapshot({{1, 10, 20}}), viewA);
    EXPECT_FALSE(controller.state().camera);
    controller.resize(640, 480);
    controller.show(); // delivers the resize
    // The padded width is 640 - 96 = 544, so the single pin sits at 32 + 272 = 304.
    EXPECT_NEAR(pointOf(1).x(), 32 + (640 - 96) / 2.0, 0.5);
    EXPECT_EQ(controller.state().camera, map().region());
}

// Uses a window of its own in place of the fixture, as the size has to come from a layout.
TEST(MapViewControllerWindowTest, OpensAtTheSizeTheWindowGivesOnceItShows) {
    // At start-up the reader may show a Map view before its window is on screen; the controller
    // then still has the size it was made with, and a fit to that size would be off once the
    // window's layout places it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* controller = new MapViewController;
    // The layout gives the controller to the window, which deletes it at the end of the test.
    layout->addWidget(controller);
    window.resize(1000, 400);
    const ChannelSnapshot snapshot = mapSnapshot({{1, 0, 170}, {2, 0, -170}});
    // Must run before window.show(). At this point the layout has not placed the controller, which
    // is the case under test.
    controller->showMap(snapshot, viewOf(snapshot, viewA));

    window.show();

    // The positions below are worked out for this size, so the test stops here if the layout gave
    // another.
    ASSERT_EQ(controller->size(), QSize(1000, 400));
    MapView& map = *controller->mapView();
    const auto pointOf = [&](int number) {
        return map.pointForCoordinate(controller->annotations().value(pinID(number))->coordinate());
    };
    EXPECT_NEAR(pointOf(1).x(), 32, 0.5);
    EXPECT_NEAR(pointOf(2).x(), 1000 - 64, 0.5);
    // The padded height is 400 - 88 = 312, so the pins sit at 44 + 156 = 200. A fit kept from the
    // earlier size would miss these values.
    EXPECT_NEAR(pointOf(1).y(), 44 + (400 - 88) / 2.0, 0.5);
    EXPECT_EQ(controller->state().camera, map.region());
}

// Sessions

TEST_F(MapViewControllerTest, RestoresTheViewExactlyWithoutRecreatingAnnotations) {
    const ChannelSnapshot snapshot = mapSnapshot(numberedPins(30), {{90, -33, 151}});
    show(snapshot, viewA);
    openPanel();
    map().selectAnnotation(annotation(7));
    map().zoomOut();
    map().setRegion({40.1, -2.9, 0.3, 0.31});
    // Reads the region back from the map and compares with that, so the test doesn't depend on how
    // the map adapts the requested region to the view's shape.
    const ChannelMapRegion seen = map().region();
    // Plain pointers are enough to compare identity: a refresh or resume that made new annotations
    // would show up as different addresses.
    std::vector<MapPinAnnotation*> before;
    for (int number = 1; number <= 30; ++number) {
        before.push_back(annotation(number).get());
    }

    controller.deactivateSurface();
    EXPECT_TRUE(controller.isSuspended());
    // Suspending closes the panel, and showing the view again does not reopen it by itself.
    EXPECT_FALSE(controller.isPinsPanelShown());
    map().setRegion({0, 0, 120, 120}); // what another interface might leave behind
    show(snapshot, viewA);
    EXPECT_EQ(map().region(), seen);
    EXPECT_EQ(controller.state().selection, pinID(7));
    EXPECT_TRUE(controller.state().showingDetail);
    for (int number = 1; number <= 30; ++number) {
        EXPECT_EQ(annotation(number).get(), before[std::size_t(number - 1)]);
    }
    EXPECT_EQ(map().selectedAnnotation(), annotation(7));

    // Another view of the Channel replaces the annotations and opens fresh; coming back
    // restores this view's own camera, selection and list position.
    openPanel();
    // Goes from the detail back to the list, so that the session has a selected pin with no detail
    // showing. That combination must come back as it was.
    QTest::mouseClick(panel().backButton(), Qt::LeftButton);
    panel().setListOffset(300);
    // Reads the offset back, as the list may not be able to scroll the full 300 pixels. If it
    // could not scroll at all, restoring 0 would prove nothing, hence the check that it is above
    // 0.
    const double offset = panel().listOffset();
    ASSERT_GT(offset, 0);
    show(snapshot, viewB);
    EXPECT_FALSE(controller.isPinsPanelShown());
    // View B has one pin and has not been shown before, so it starts without a selection.
    EXPECT_EQ(map().annotationCount(), 1);
    EXPECT_FALSE(controller.state().selection);
    show(snapshot, viewA);
    EXPECT_EQ(map().region(), seen);
    EXPECT_EQ(controller.state().selection, pinID(7));
    EXPECT_FALSE(controller.state().showingDetail);
    // The list position is checked with the panel open, since it was closed on the change of view.
    openPanel();
    EXPECT_EQ(panel().listOffset(), offset);
    EXPECT_EQ(panel().selectedPinRow(), pinID(7));
}

TEST_F(MapViewControllerTest, PrunesViewsThatAreNoLongerMapsAndChannelsNoLongerFollowed) {
    // Different pins in the two collections give each view a session of its own.
    const ChannelSnapshot snapshot = mapSnapshot({{1, 10, 10}}, {{2, 20, 20}});
    show(snapshot, viewA);
    show(snapshot, viewB);
    controller.deactivateSurface();
    ASSERT_EQ(controller.sessions().size(), 2);

    ChannelSnapshot other = mapSnapshot({{1, 10, 10}}, {{2, 20, 20}});
    other.channel.id = otherChannelID;
    // Removes Hills, but in a snapshot of another Channel. Sessions are keyed by Channel and view
    // together, so the equal view IDs must not cause those of this Channel to be dropped.
    other.views.erase(other.views.begin() + 1);
    controller.pruneViewSessions(other);
    EXPECT_EQ(controller.sessions().size(), 2);
    EXPECT_EQ(controller.key()->view, viewB);

    ChannelSnapshot changed = mapSnapshot({{1, 10, 10}}, {{2, 20, 20}});
    // Hills still exists under the same ID but is no longer a map. It is also the view shown last,
    // so besides its session, the current key, the presentation and the annotations have to go.
    changed.views[1].kind = ChannelViewKind::browse;
    controller.pruneViewSessions(changed);
    EXPECT_EQ(controller.sessions().size(), 1);
    EXPECT_TRUE(controller.sessions().contains({channelID, viewA}));
    EXPECT_FALSE(controller.key());
    EXPECT_FALSE(controller.presentation());
    EXPECT_EQ(map().annotationCount(), 0);
    EXPECT_TRUE(controller.annotations().isEmpty());

    const MapViewController::Key key{channelID, viewA};
    // The session stays while its Channel is in the last set. The middle argument is left empty in
    // both calls, so that set alone decides.
    EXPECT_TRUE(MapViewController::isSessionRetained(key, {}, {channelID, otherChannelID}));
    EXPECT_FALSE(MapViewController::isSessionRetained(key, {}, {otherChannelID}));
    // Harbour's session survives as long as its Channel is listed and goes when only the other
    // Channel remains.
    controller.retainSessions({channelID});
    EXPECT_EQ(controller.sessions().size(), 1);
    controller.retainSessions({otherChannelID});
    EXPECT_TRUE(controller.sessions().isEmpty());
}

TEST_F(MapViewControllerTest, AViewThatDoesNotResolveClearsThePreviousPins) {
    const ChannelSnapshot snapshot = mapSnapshot({{1, 10, 10}, {2, 11, 11}});
    show(snapshot, viewA);
    clickMarker(2);
    // Taken after the click, because selecting a pin may move the map.
    const ChannelMapRegion seen = map().region();
    show(snapshot, brokenView);
    EXPECT_EQ(map().annotationCount(), 0);
    EXPECT_TRUE(controller.annotations().isEmpty());
    EXPECT_FALSE(controller.presentation());
    // The panel falls back to its general heading, with no rows and no detail left from Harbour.
    EXPECT_EQ(panel().findChild<QLabel*>(u"map-panel-heading"_s)->text(), u"Map"_s);
    EXPECT_EQ(panel().pinModel()->rowCount(), 0);
    EXPECT_EQ(panel().findChild<QLabel*>(u"map-pin-title"_s), nullptr);

    // The view left behind kept its state.
    show(snapshot, viewA);
    EXPECT_EQ(map().region(), seen);
    EXPECT_EQ(controller.state().selection, pinID(2));
}

// Selection

TEST_F(MapViewControllerTest, KeepsTheMapAndThePanelInStep) {
    show(mapSnapshot(numberedPins(4)), viewA);
    openPanel();
    // The counters run from the start of the test, so each check compares with a count taken just
    // before the action.
    const int requests = posts.value(MapViewController::panelRequestedNotification);

    clickRow(3);
    EXPECT_EQ(controller.state().selection, pinID(3));
    EXPECT_TRUE(controller.state().showingDetail);
    EXPECT_EQ(map().selectedAnnotation(), annotation(3));
    // The panel writes the pin's ID in capitals without braces, while QUuid writes lower case with
    // them.
    EXPECT_EQ(panel().detailIdentifier(), pinID(3).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(panel().backButton()->isHidden());
    // Only an increase is required, as one click may cause more than one request for the panel.
    EXPECT_GT(posts.value(MapViewController::panelRequestedNotification), requests);

    // The detail of pin 3 is showing at this point, so the panel has to switch to another pin
    // without going through the list.
    clickMarker(1);
    EXPECT_EQ(controller.state().selection, pinID(1));
    EXPECT_EQ(panel().selectedPinRow(), pinID(1));
    EXPECT_EQ(panel().detailIdentifier(), pinID(1).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(map().selectedAnnotation(), annotation(1));

    // Back to the list keeps the selection; clicking the selected row opens its detail again
    // without moving the map.
    QTest::mouseClick(panel().backButton(), Qt::LeftButton);
    EXPECT_FALSE(controller.state().showingDetail);
    EXPECT_EQ(controller.state().selection, pinID(1));
    EXPECT_FALSE(panel().pinList()->isHidden());
    const ChannelMapRegion before = map().region();
    const int again = posts.value(MapViewController::panelRequestedNotification);
    // Pin 1 is already selected, so no change of selection takes place. The click itself has to
    // open the detail.
    clickRow(1);
    EXPECT_TRUE(controller.state().showingDetail);
    EXPECT_EQ(map().region(), before);
    EXPECT_GT(posts.value(MapViewController::panelRequestedNotification), again);

    // Nothing is selected while another interface is showing.
    controller.deactivateSurface();
    // The map still accepts a selection while suspended, but the session must keep the pin it had.
    map().selectAnnotation(annotation(2));
    EXPECT_EQ(controller.state().selection, pinID(1));
}

// In the pin list the arrow keys move from row to row and open nothing; Return opens the pin of
// the row they moved to.
TEST_F(MapViewControllerTest, TheArrowKeysMoveInThePinListAndReturnOpens) {
    show(mapSnapshot(numberedPins(4)), viewA);
    openPanel();
    QListView* list = panel().pinList();
    // The keys below act from the list's current row, which a mouse click would already have set.
    // Focus alone selects nothing.
    list->setFocus(Qt::OtherFocusReason);
    const int requests = posts.value(MapViewController::panelRequestedNotification);

    QTest::keyClick(list, Qt::Key_Down);
    const int first = list->currentIndex().row();
    // The row the first key press lands on is not prescribed, only that there is one. The checks
    // after it are relative to that row.
    ASSERT_GE(first, 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), first + 1);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), first);
    EXPECT_FALSE(controller.state().showingDetail);
    EXPECT_EQ(controller.state().selection, std::nullopt);
    EXPECT_FALSE(panel().pinList()->isHidden());
    EXPECT_EQ(posts.value(MapViewController::panelRequestedNotification), requests);

    QTest::keyClick(list, Qt::Key_Down);
    const QUuid moved = list->currentIndex().data(MapPinListModel::PinIDRole).toUuid();
    // Rows count from 0 and pins from 1, so row r holds pin r + 1. After this key press the row is
    // first + 1: with first = 0 that is row 1 and pin 2.
    EXPECT_EQ(moved, pinID(first + 2));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(controller.state().showingDetail);
    EXPECT_EQ(controller.state().selection, moved);
    EXPECT_EQ(panel().detailIdentifier(), moved.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(MapViewControllerTest, SelectingAPinOutOfSightBringsItIn) {
    show(mapSnapshot({{1, 0, 0}, {2, 0, 40}}), viewA);
    // Ten degrees around (0, 0) leave pin 2, at longitude 40, far outside. The assertion below
    // confirms it, as a pin in sight would make the test meaningless.
    map().setRegion({0, 0, 10, 10});
    ASSERT_FALSE(QRectF(controller.rect()).contains(pointOf(2)));
    const ChannelMapRegion before = map().region();
    map().selectAnnotation(annotation(2));
    EXPECT_EQ(controller.state().selection, pinID(2));
    // The pin comes to the middle of the padded area, not of the view: 32 + 352 = 384 across and
    // 44 + 256 = 300 down, where the view's own centre is (400, 300).
    EXPECT_NEAR(pointOf(2).x(), 32 + 704 / 2.0, 0.5);
    EXPECT_NEAR(pointOf(2).y(), 44 + 512 / 2.0, 0.5);
    // The map zooms in as well as moving, so the visible span shrinks.
    EXPECT_LT(map().region().longitudeDelta, before.longitudeDelta);
}

TEST_F(MapViewControllerTest, ALiveResizeRevealsTheSelectedPinOnce) {
    // A pin this far north stays near the top edge until the map is zoomed in very far: the map
    // never looks past the northern edge of the world, so recentring on it cannot move it down.
    controller.show();
    show(mapSnapshot({{1, 85, 0}, {2, 0, 0}}), viewA);
    map().selectAnnotation(annotation(1));
    // The pin has to lie within the inset at the top, or no resize would have a reason to reveal
    // it.
    ASSERT_LT(pointOf(1).y(), MapViewController::revealInset);

    // This resize may use up the one reveal for the selection, so the scale to compare with is
    // read after it.
    controller.resize(790, 600);
    const double scale = map().camera().scale();
    for (int width = 780; width >= 700; width -= 10) {
        controller.resize(width, 600);
        // Checks at each width that the pin still gives a reason to reveal it. The unchanged scale
        // then shows that the controller held back, and doesn't zoom in further with each step of
        // a drag.
        ASSERT_LT(pointOf(1).y(), MapViewController::revealInset) << "the pin stays out of sight";
        EXPECT_EQ(map().camera().scale(), scale) << "at width " << width;
    }

    // Each new selection may be revealed once more.
    map().selectAnnotation(annotation(2));
    map().selectAnnotation(annotation(1));
    const double selected = map().camera().scale();
    controller.resize(690, 600);
    // A smaller scale means fewer map units per pixel, so the map has zoomed in. The next resize
    // must leave it alone.
    EXPECT_LT(map().camera().scale(), selected);
    const double revealed = map().camera().scale();
    controller.resize(680, 600);
    EXPECT_EQ(map().camera().scale(), revealed);
}

// Refreshes

TEST_F(MapViewControllerTest, ARefreshChangesAnnotationsInPlace) {
    show(mapSnapshot({{1, 10, 10}, {2, 11, 11}, {3, 12, 12}}), viewA);
    openPanel();
    clickRow(2);
    ASSERT_TRUE(controller.state().showingDetail);
    // Holding shared pointers keeps the old annotations alive, so a new object can't reuse their
    // address and pass for the same one.
    const auto first = annotation(1);
    const auto third = annotation(3);
    const QPointF firstPoint = pointOf(1);

    // Pin 2 goes, pin 1 moves, pin 3 turns blue, pin 4 arrives.
    show(mapSnapshot({{1, 10.5, 10.5}, {3, 12, 12, u"#0000FF"_s}, {4, 13, 13}}), viewA);
    EXPECT_EQ(map().annotationCount(), 3);
    EXPECT_FALSE(controller.annotations().contains(pinID(2)));
    EXPECT_EQ(annotation(1), first);
    EXPECT_EQ(annotation(3), third);
    // Read through the pointer taken before the refresh, which shows that the same object was
    // updated.
    EXPECT_EQ(first->coordinate(), (MapCoordinate{10.5, 10.5}));
    // The map has to draw the pin in its new place as well; an updated coordinate alone isn't
    // enough.
    EXPECT_NE(pointOf(1), firstPoint);
    EXPECT_EQ(third->pin().color, u"#0000FF"_s);
    EXPECT_TRUE(annotation(4));
    // The refresh shows the same view, so the panel stays open, unlike on a change of view.
    EXPECT_TRUE(controller.isPinsPanelShown());

    // The removed pin was selected: back to the list, nothing selected anywhere.
    EXPECT_FALSE(controller.state().selection);
    EXPECT_FALSE(controller.state().showingDetail);
    EXPECT_FALSE(panel().pinList()->isHidden());
    EXPECT_TRUE(panel().backButton()->isHidden());
    EXPECT_FALSE(panel().selectedPinRow());
    EXPECT_FALSE(map().selectedAnnotation());
    EXPECT_EQ(panel().pinModel()->rowCount(), 3);
}

TEST_F(MapViewControllerTest, RefreshChannelAsksTheManager) {
    // A map without pins shows the empty state, which holds the refresh button.
    show(mapSnapshot({}), viewA);
    openPanel();
    QPushButton* refresh = test_support::findByName<QPushButton>(&panel(), u"map-empty-refresh"_s);
    ASSERT_NE(refresh, nullptr);
    QTest::mouseClick(refresh, Qt::LeftButton); // no manager: nothing happens
    auto manager = std::make_shared<CountingRefresher>();
    controller.setChannelManager(manager);
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(manager->count, 1);
    // Gives up the test's own reference and clicks once more. With no counter left to read, this
    // last click only has to pass without harm.
    manager.reset();
    QTest::mouseClick(refresh, Qt::LeftButton);
}

// Background

TEST_F(MapViewControllerTest, AFailedBackgroundShowsTheRowAndRetryClearsIt) {
    auto loader = std::make_shared<SwitchableTileLoader>();
    map().setTileLoader(loader);
    // The address never gets contacted: the switchable loader answers in place of the network. It
    // only has to be one that make() accepts.
    map().setTileSource(MapTileSource::make(u"https://127.0.0.1:9/{z}/{x}/{y}.png"_s, u"Test"_s));
    controller.show();
    show(mapSnapshot({{1, 10, 10}}), viewA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isBackgroundUnavailable(); }, 5000));
    QWidget* row = panel().findChild<QWidget*>(u"map-background-row"_s);
    EXPECT_FALSE(row->isHidden());
    const int posted = posts.value(MapViewController::stateDidChangeNotification);

    // Set before the click, since the loader reads the flag at each request.
    loader->fail = false;
    const int calls = loader->calls;
    // The retry button sits in the panel, which has to be open to be clicked.
    openPanel();
    QTest::mouseClick(panel().backgroundRetry(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isBackgroundUnavailable(); }, 5000));
    EXPECT_GT(loader->calls, calls);
    EXPECT_TRUE(row->isHidden());
    EXPECT_GT(posts.value(MapViewController::stateDidChangeNotification), posted);

    // Another view clears the row; a failure while another interface shows is ignored.
    loader->fail = true;
    controller.deactivateSurface();
    const int before = loader->calls;
    // A different address makes the map load its tiles anew, this time while the controller is
    // suspended.
    map().setTileSource(MapTileSource::make(u"https://127.0.0.1:9/b/{z}/{x}/{y}.png"_s, u"B"_s));
    // Waits until a load has really been attempted, then a little longer for its failure to
    // arrive. Without this the check below could pass before there was a failure to ignore.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->calls > before; }, 5000));
    QTest::qWait(50);
    EXPECT_FALSE(controller.isBackgroundUnavailable());
}

// Notifications

TEST_F(MapViewControllerTest, PostsStateChangesForThePanelAndThePopover) {
    show(mapSnapshot({{1, 10, 10}}), viewA);
    // Opening and closing the panel each have to post, so the count is taken again before each
    // step.
    int posted = posts.value(MapViewController::stateDidChangeNotification);
    EXPECT_GT(posted, 0);
    openPanel();
    EXPECT_GT(posts.value(MapViewController::stateDidChangeNotification), posted);
    posted = posts.value(MapViewController::stateDidChangeNotification);
    controller.closePinsPanel();
    EXPECT_GT(posts.value(MapViewController::stateDidChangeNotification), posted);

    // Return on the map asks for the panel, as a selection does; not while suspended.
    const int requested = posts.value(MapViewController::panelRequestedNotification);
    QTest::keyClick(&map(), Qt::Key_Return);
    // Exactly one request for one key press.
    EXPECT_EQ(posts.value(MapViewController::panelRequestedNotification), requested + 1);

    controller.deactivateSurface();
    // A suspended controller must refuse to open the panel even when asked directly, and must not
    // pass on the key press that follows.
    controller.showPinsPanel(&anchor);
    EXPECT_FALSE(controller.isPinsPanelShown());
    QTest::keyClick(&map(), Qt::Key_Return);
    EXPECT_EQ(posts.value(MapViewController::panelRequestedNotification), requested + 1);
}

} // namespace
} // namespace orrisweave
