/*
 * Checks world land outlines first as data and then as painted pixels. The table of places ties
 * the two together: the data test asks an even-odd search whether each place lies in a ring, for
 * the full and the simplified world, and the view test expects the matching land or sea colour at
 * the same coordinate. Hand-written byte strings exercise the decoder in between. The view test
 * works on one MapView inside a shown window, changing its palette and region step by step, and
 * turns to a failing tile source last because that replaces the drawn land.
 */
#include "app/interface-views/map_background_colours.h"
#include "app/interface-views/map_marker_style.h"
#include "app/interface-views/map_pin_annotation.h"
#include "app/interface-views/map_tile_source.h"
#include "app/interface-views/map_view.h"
#include "app/interface-views/world_land.h"
#include "core/model/url_error.h"
#include "tests/app/interface-views/map_test_pins.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using map_test::makePin;

// The name only labels failures. The land flag is the expected answer of onLand and also picks the
// expected colour in the view test, so a place added here is checked by both.
struct Place {
    const char* name;
    MapCoordinate coordinate;
    bool land;
};

// Places well away from any coast and from the whole world's graticule lines, one of each kind
// the data has to get right.
constexpr Place places[] = {
    {"central Africa", {5, 22}, true},
    {"Brazil", {-10, -50}, true},
    {"Australia", {-25, 130}, true},
    {"Paris", {48.85, 2.35}, true},
    {"Chukotka, east of the date line", {67, -178}, true},
    {"Antarctica, towards the pole", {-80, 0}, true},
    {"the mid-Pacific", {10, -140}, false},
    {"the mid-Atlantic", {10, -35}, false},
    {"the Mediterranean", {35, 18}, false},
    {"the Caspian Sea, a hole in Eurasia", {42, 50.5}, false},
};

// Even-odd over every ring and its copies a world to the east and west.
bool onLand(const WorldLand& world, MapCoordinate coordinate) {
    // The rings are stored as map points, so the coordinate is projected first and the whole
    // search runs on the flat plane.
    const MapPoint point = mapPointForCoordinate(coordinate);
    bool inside = false;
    for (const WorldLandRing& ring : world.rings()) {
        // A ring may run past the plane's east or west edge. A point at longitude -178 has x at
        // 2/360 of the world; with the shift of minus one world it is tried at 362/360 as well,
        // where a ring reaching over the date line from the west would hold it.
        for (const double shift : {-mapWorldSize, 0.0, mapWorldSize}) {
            const double x = point.x - shift;
            // Starting with the last point as the previous one includes the edge that closes the
            // ring. For an empty ring the subtraction wraps around, but the loop body never runs.
            for (std::size_t index = 0, previous = ring.points.size() - 1;
                 index < ring.points.size(); previous = index++) {
                const MapPoint& a = ring.points[index];
                const MapPoint& b = ring.points[previous];
                // Comparing both ends with the same strict test counts a corner at exactly the
                // point's height for one side only, so two edges meeting there are not miscounted.
                // It also leaves out horizontal edges, whose equal heights would make the division
                // below one by zero.
                if ((a.y > point.y) != (b.y > point.y) &&
                    x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
                    // Each edge crossed flips the answer over all rings together, which is how
                    // holes work: a point in the Caspian is inside Eurasia's outline and inside
                    // the hole, two flips, and so not on land.
                    inside = !inside;
                }
            }
        }
    }
    return inside;
}

// The exact ring and point counts pin the built-in data, so replacing the data means updating them
// here, along with the point limits derived from 59214 further down.
TEST(WorldLandTest, TheBuiltInWorldHoldsNaturalEarthsLand) {
    const WorldLand& world = WorldLand::builtIn();
    EXPECT_EQ(world.rings().size(), 1421U);
    EXPECT_EQ(world.pointCount(), 59214U);
    for (const Place& place : places) {
        EXPECT_EQ(onLand(world, place.coordinate), place.land) << place.name;
    }
    // Antarctica's coast is closed along the plane's southern edge, which is not coast.
    const auto antarctica =
        std::find_if(world.rings().begin(), world.rings().end(), [](const WorldLandRing& ring) {
            // The ring is recognised by its bounds alone: it ends exactly on the southern edge and
            // is exactly as wide as the world. The comparison is exact, so bounds off by a
            // rounding error would not be found.
            return ring.bounds.y + ring.bounds.height == mapWorldSize &&
                   ring.bounds.width == mapWorldSize;
        });
    // Stops the test here, since the iterator is dereferenced next.
    ASSERT_NE(antarctica, world.rings().end());
    std::size_t notCoast = 0;
    for (std::size_t index = 0; index < antarctica->points.size(); ++index) {
        notCoast += antarctica->isCoast(index) ? 0 : 1;
    }
    // The two limits together rule out an isCoast that gives one answer for everything: some
    // points must be marked as not coast, but fewer than a tenth of the ring.
    EXPECT_GE(notCoast, 3U);
    EXPECT_LT(notCoast, antarctica->points.size() / 10);

    // Simplified to a quarter pixel of the whole world on one 256-pixel tile (2^18 map points)
    // and of a continent's view (2^15), the world has fewer points and still puts each place
    // right.
    struct Simplification {
        // In map points. At 256 pixels for the world one pixel is 2^28 / 2^8 = 2^20 map points,
        // and a quarter of that is 2^18 = 262144.
        double tolerance;
        // An exclusive limit in whole points: 59214 / 4 gives 14803 and 59214 * 3 / 4 gives 44410.
        std::size_t mostPoints;
    };
    for (const Simplification& level :
         {Simplification{262144, 59214 / 4}, {32768, 59214 * 3 / 4}}) {
        const WorldLand simpler = world.simplified(level.tolerance);
        EXPECT_LT(simpler.pointCount(), level.mostPoints) << level.tolerance;
        // Simplifying has to lose whole rings too, not just thin out the points of each.
        EXPECT_LT(simpler.rings().size(), world.rings().size()) << level.tolerance;
        for (const Place& place : places) {
            EXPECT_EQ(onLand(simpler, place.coordinate), place.land)
                << place.name << " at " << level.tolerance;
        }
    }
}

// Puts the magic and version 1 before the body. The values are ints so that bytes above 127, such
// as 0xD0, can be written in the list without a narrowing error; the cast keeps the low eight
// bits.
QByteArray worldBytes(std::initializer_list<int> body) {
    QByteArray bytes("OWLD\x01", 5);
    for (const int value : body) {
        bytes.append(char(value));
    }
    return bytes;
}

// The coded 2000 is split into groups of seven bits, lowest first, with the top bit set while more
// follow: 0x50 | 0x80 = 0xD0, then 0x0F, as 15 * 128 + 80 = 2000. Each point is a longitude step
// followed by a latitude step.
TEST(WorldLandTest, DecodesRingsAndRefusesBrokenBytesSayingWhere) {
    // One ring: (0, 0), (1°, 0), (1°, 1°), as steps in zigzag-coded thousandths of a degree
    // (1000 is 2000 coded: 0xD0 0x0F).
    const WorldLand triangle =
        WorldLand::decode(worldBytes({1, 3, 0, 0, 0xD0, 0x0F, 0, 0, 0xD0, 0x0F}));
    ASSERT_EQ(triangle.rings().size(), 1U);
    const WorldLandRing& ring = triangle.rings().front();
    ASSERT_EQ(ring.points.size(), 3U);
    EXPECT_EQ(ring.points[0], mapPointForCoordinate({0, 0}));
    EXPECT_EQ(ring.points[2], mapPointForCoordinate({1, 1}));
    EXPECT_EQ(ring.bounds.x, mapWorldSize / 2);
    EXPECT_NEAR(ring.bounds.width, mapWorldSize / 360, 1e-6);
    EXPECT_TRUE(ring.isCoast(2));

    struct Case {
        const char* name;
        QByteArray bytes;
        // Searched for as part of the exception's text, so a case can leave out the prefix or the
        // byte position.
        const char* message;
    };
    // Counts are checked against the bytes left before points are read. A ring takes at least
    // seven bytes, one for its count and two for each of three points, so two rings cannot fit in
    // seven. The polar case codes 34 + 126 * 128 + 10 * 16384 = 180002, which is 90.001 degrees.
    // Lengths are passed explicitly where the bytes end in a zero, which would otherwise be taken
    // for the terminator.
    const Case cases[] = {
        {"no bytes", {}, "world land data: the bytes end before the header (at byte 0)"},
        {"another header", QByteArray("OWLX\x01\x00", 6), "the header is not \"OWLD\""},
        {"a later version", QByteArray("OWLD\x02\x00", 6), "version 2 is not known"},
        {"more rings than bytes", worldBytes({2, 3, 0, 0, 2, 0, 2, 2}),
         "the ring count 2 is more than the bytes hold"},
        {"a ring of two points", worldBytes({1, 2, 0, 0, 2, 0, 0, 0}), "ring 0 claims 2 points"},
        {"a ring of more points than bytes", worldBytes({1, 4, 0, 0, 2, 0, 2, 2}),
         "ring 0 claims 4 points"},
        {"a ring cut short", worldBytes({1, 3, 0, 0, 2, 0, 2, 0x82}),
         "the bytes end before a latitude (at byte 13)"},
        {"a latitude past the pole", worldBytes({1, 3, 0, 0, 0, 0xA2, 0xFE, 0x0A, 0, 0}),
         "point 1 of ring 0 is off the globe"},
        {"a count of more than 32 bits", worldBytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         "the ring count is longer than 32 bits"},
        {"bytes after the last ring", worldBytes({1, 3, 0, 0, 2, 0, 2, 2, 9}),
         "1 bytes follow the last ring"},
    };
    for (const Case& broken : cases) {
        try {
            WorldLand::decode(broken.bytes);
            ADD_FAILURE() << broken.name << " decoded";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(broken.message), std::string::npos)
                << broken.name << ": " << error.what();
        }
    }
}

// A tile service that is never reached: every tile fails at once.
class UnreachableTileLoader final : public MapTileLoading {
public:
    // The co_return is never reached, but it makes this a coroutine. The exception is therefore
    // kept in the task and reaches whoever awaits it, instead of leaving the call itself.
    QCoro::Task<QImage> loadTile(ChannelURL url, TaskCancellationHandle) override {
        throw URLError(URLError::Code::notConnectedToInternet, url);
        co_return QImage();
    }
};

// The Map interface's canvas in a window of its own, found by its name as the interface's own
// tests find it.
class MapLandViewTest : public ::testing::Test {
protected:
    // The layout hands the new view to the window, which owns it from then on; map is a borrowed
    // pointer. Without margins the view fills the window's 800 by 600 pixels.
    MapLandViewTest() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MapView);
        window.resize(800, 600);
        map = test_support::findByName<MapView>(&window, u"map-canvas"_s);
    }

    // The window is exposed before the region is set, so that the region is fitted into the view's
    // laid-out size.
    void showAt(const ChannelMapRegion& region) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        map->setRegion(region);
    }

    bool inView(MapCoordinate coordinate) const {
        return map->rect().contains(map->pointForCoordinate(coordinate).toPoint());
    }

    // Grabbing paints the view at once, so a palette or region changed just before is already in
    // the picture and no paint event has to be awaited.
    QColor colourAt(MapCoordinate coordinate) {
        const QImage frame = map->grab().toImage();
        const QPoint point = map->pointForCoordinate(coordinate).toPoint();
        EXPECT_TRUE(frame.rect().contains(point));
        return frame.pixelColor(point);
    }

    QWidget window;
    MapView* map = nullptr;
};

TEST_F(MapLandViewTest, DrawsTheWorldUnderThePinsOnlyWithoutATileSource) {
    ASSERT_NE(map, nullptr);
    // A pin in the Sahara, so that the markers are seen drawn over the land.
    map->addAnnotation(
        std::make_shared<MapPinAnnotation>(makePin(1, 22, 10, u"Oasis"_s, u"#0000FF"_s)));

    struct Theme {
        const char* name;
        QPalette palette;
        MapBackgroundColours colours;
    };
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    const Theme themes[] = {{"light", lightPalette, MapBackgroundColours::light()},
                            {"dark", darkPalette, MapBackgroundColours::dark()}};
    // The whole world and the Bering Strait across the date line, then each place up close.
    const ChannelMapRegion regions[] = {ChannelMapRegion::world(), {66, 180, 20, 40}};
    showAt(ChannelMapRegion::world());
    for (const Theme& theme : themes) {
        // The view takes its colours from the palette it inherits from the window.
        window.setPalette(theme.palette);
        EXPECT_NE(theme.colours.land, theme.colours.sea);
        for (const ChannelMapRegion& region : regions) {
            map->setRegion(region);
            for (const Place& place : places) {
                // The strait's region leaves out places such as Brazil, and there is no pixel to
                // read for them.
                if (!inView(place.coordinate)) {
                    continue;
                }
                EXPECT_EQ(colourAt(place.coordinate),
                          place.land ? theme.colours.land : theme.colours.sea)
                    << theme.name << ", " << place.name << " in a region of "
                    << region.longitudeDelta << "°";
            }
        }
        // Up close, a little off the place, whose round degrees the graticule crosses.
        for (const Place& place : places) {
            const MapCoordinate near{place.coordinate.latitude + 0.037,
                                     place.coordinate.longitude + 0.043};
            // Centred on the shifted place, so it is in view without asking.
            map->setRegion({near.latitude, near.longitude, 1, 1});
            EXPECT_EQ(colourAt(near), place.land ? theme.colours.land : theme.colours.sea)
                << theme.name << ", " << place.name << " up close";
        }
        // Back to the whole world, so that the pin at 22, 10 is on screen and has a marker
        // rectangle to dereference.
        map->setRegion(ChannelMapRegion::world());
        const QRectF marker = *map->markerRect(mapMarkerIdentifier(map_test::pinUUID(1)));
        const QImage frame = map->grab().toImage();
        EXPECT_EQ(frame.pixelColor(QPointF(marker.center().x(), marker.top() + 5).toPoint()),
                  QColor(0, 0, 255))
            << theme.name;
    }

    // Under a tile source the tiles are the background, and while they are missing the sea
    // stands in for them everywhere.
    QSignalSpy failed(map, &MapView::loadingFailed);
    // Set before the source, so that requests the source sets off go to this loader.
    map->setTileLoader(std::make_shared<UnreachableTileLoader>());
    map->setTileSource(
        MapTileSource::make(u"https://tiles.example.test/{z}/{x}/{y}.png"_s, u"© Example Tiles"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() >= 1; }, 10000));
    // The view still has the dark palette and the world region left by the loop above, so land and
    // sea places alike are in view here.
    const QColor sea = MapBackgroundColours::forPalette(map->palette()).sea;
    for (const Place& place : places) {
        if (inView(place.coordinate)) {
            EXPECT_EQ(colourAt(place.coordinate), sea) << place.name << " under tiles";
        }
    }
}

} // namespace
} // namespace orrisweave
