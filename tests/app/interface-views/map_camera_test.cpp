#include "app/interface-views/map_camera.h"
#include "app/interface-views/map_geometry.h"
#include "tests/app/interface-views/map_test_pins.h"

#include <cmath>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

MapCamera cameraOfSize(double width, double height) {
    MapCamera camera;
    camera.setViewportSize(QSizeF(width, height));
    return camera;
}

double angleBetween(double a, double b) {
    const double difference = std::fmod(std::fabs(a - b), 360.0);
    return std::min(difference, 360.0 - difference);
}

TEST(MapGeometryTest, ProjectsTheWorldOntoASquareOfTwoToThe28MapPoints) {
    EXPECT_EQ(mapWorldSize, 268435456.0);
    const MapPoint origin = mapPointForCoordinate({0, 0});
    EXPECT_DOUBLE_EQ(origin.x, mapWorldSize / 2);
    EXPECT_NEAR(origin.y, mapWorldSize / 2, 1e-6);
    // The plane ends at ±85.05112878°; beyond it latitudes are clamped.
    EXPECT_NEAR(mapPointForCoordinate({mapMaximumLatitude, 0}).y, 0, 1);
    EXPECT_NEAR(mapPointForCoordinate({89.9, 0}).y, mapPointForCoordinate({90, 0}).y, 1e-9);
    EXPECT_NEAR(mapPointForCoordinate({-mapMaximumLatitude, 0}).y, mapWorldSize, 1);
    // Longitudes wrap: 180 and -180 are the same line, 190 is -170.
    EXPECT_EQ(mapPointForCoordinate({0, 180}).x, mapPointForCoordinate({0, -180}).x);
    EXPECT_NEAR(mapPointForCoordinate({0, 190}).x, mapPointForCoordinate({0, -170}).x, 1e-6);
    const MapCoordinate back = coordinateForMapPoint(mapPointForCoordinate({-33.8688, 151.2093}));
    EXPECT_NEAR(back.latitude, -33.8688, 1e-9);
    EXPECT_NEAR(back.longitude, 151.2093, 1e-9);
}

TEST(MapGeometryTest, FittingRectangleClampsItsEdgesToThePlane) {
    const MapRect open = mapRectFittingRegion({0, 0, 20, 40});
    EXPECT_NEAR(open.width, 40.0 / 360 * mapWorldSize, 1e-6);
    EXPECT_NEAR(open.midX(), mapWorldSize / 2, 1e-6);
    EXPECT_NEAR(open.y, mapPointForCoordinate({10, 0}).y, 1e-6);
    EXPECT_NEAR(open.height, mapPointForCoordinate({-10, 0}).y - open.y, 1e-6);

    const MapRect north = mapRectFittingRegion({80, 0, 20, 10});
    EXPECT_NEAR(north.y, mapPointForCoordinate({mapMaximumLatitude, 0}).y, 1e-9);
    // Both edges beyond the plane clamp to the same latitude: one map point high.
    EXPECT_EQ(mapRectFittingRegion({89, 0, 1, 10}).height, 1.0);
    // A centre on the date line gives a rectangle around x = 0.
    const MapRect dateLine = mapRectFittingRegion({0, 180, 20, 20});
    EXPECT_NEAR(dateLine.midX(), 0, 1e-6);
}

// Regions saved from region() come back number for number at the same size, also after the
// camera was moved by hand (so that region() computes them rather than repeating a setting).
TEST(MapCameraTest, SavedRegionsComeBackExactlyAtTheSameSize) {
    const struct {
        double width, height;
        ChannelMapRegion region;
    } cases[] = {
        {800, 600, {48.8566, 2.3522, 0.05, 0.08}},
        {800, 600, ChannelMapRegion::world()},
        {320, 480, {-33.8688, 151.2093, 2, 3}},
        {1280, 720, {70, -150, 20, 60}},
        {800, 600, {0, 180, 20, 20}},
        {640, 640, {-80, 10, 5, 5}},
        {1024, 300, {35.6762, 139.6503, 0.011, 0.02}},
        {300, 900, {12.5, -3.25, 40, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.region.latitude
                                        << "," << c.region.longitude);
        MapCamera camera = cameraOfSize(c.width, c.height);
        camera.setRegion(c.region);
        camera.panBy(QPointF(37.25, -11.5));
        camera.zoomBy(1.37, QPointF(c.width * 0.3, c.height * 0.6));
        const ChannelMapRegion saved = camera.region();
        ASSERT_TRUE(saved.isValid());

        MapCamera restored = cameraOfSize(c.width, c.height);
        restored.setRegion(saved);
        EXPECT_EQ(restored.region(), saved);
        EXPECT_NEAR(restored.scale(), camera.scale(), camera.scale() * 1e-9);
        EXPECT_NEAR(restored.centre().x, camera.centre().x, 1e-3);
        EXPECT_NEAR(restored.centre().y, camera.centre().y, 1e-3);

        // The same camera, moved away and back.
        camera.panBy(QPointF(-200, 90));
        camera.setRegion(saved);
        EXPECT_EQ(camera.region(), saved);
    }
}

// The region shown holds all of the region asked for; one span matches, the other grows with
// the view's shape.
TEST(MapCameraTest, SettingARegionFitsItIntoTheViewport) {
    const struct {
        double width, height;
        ChannelMapRegion region;
        bool longitudeBinds;
    } cases[] = {
        {800, 600, {10, 20, 1, 30}, true},
        {800, 600, {10, 20, 30, 1}, false},
        {300, 900, {-45, -120, 2, 2}, true},
    };
    for (const auto& c : cases) {
        MapCamera camera = cameraOfSize(c.width, c.height);
        camera.setRegion(c.region);
        const ChannelMapRegion shown = camera.region();
        EXPECT_NEAR(shown.latitude, c.region.latitude, 1e-9);
        EXPECT_NEAR(angleBetween(shown.longitude, c.region.longitude), 0, 1e-9);
        if (c.longitudeBinds) {
            EXPECT_DOUBLE_EQ(shown.longitudeDelta, c.region.longitudeDelta);
            EXPECT_GT(shown.latitudeDelta, c.region.latitudeDelta);
        } else {
            EXPECT_DOUBLE_EQ(shown.latitudeDelta, c.region.latitudeDelta);
            EXPECT_GT(shown.longitudeDelta, c.region.longitudeDelta);
        }
    }
}

TEST(MapCameraTest, InvalidRegionsAndRectanglesChangeNothing) {
    MapCamera camera = cameraOfSize(800, 600);
    camera.setRegion({10, 10, 5, 5});
    const ChannelMapRegion before = camera.region();
    camera.setRegion({10, 10, 0, 5});
    camera.setRegion({10, 200, 5, 5});
    camera.setRegion({std::nan(""), 10, 5, 5});
    camera.setVisibleMapRect({0, 0, 0, 100});
    camera.setVisibleMapRect({0, 0, std::numeric_limits<double>::infinity(), 100});
    EXPECT_EQ(camera.region(), before);
}

TEST(MapCameraTest, VisibleMapRectangleFillsThePaddedAreaAroundItsMiddle) {
    MapCamera camera = cameraOfSize(800, 600);
    const MapEdgePadding padding{44, 32, 44, 64};
    const MapRect rect = mapRectFittingRegion({40, -100, 10, 30});
    camera.setVisibleMapRect(rect, padding);
    const QPointF topLeft = camera.pointForMapPoint({rect.x, rect.y});
    const QPointF bottomRight =
        camera.pointForMapPoint({rect.x + rect.width, rect.y + rect.height});
    // Inside the padded area, touching it on the binding side.
    EXPECT_GE(topLeft.x(), padding.left - 1e-6);
    EXPECT_LE(bottomRight.x(), 800 - padding.right + 1e-6);
    EXPECT_GE(topLeft.y(), padding.top - 1e-6);
    EXPECT_LE(bottomRight.y(), 600 - padding.bottom + 1e-6);
    EXPECT_NEAR(bottomRight.x() - topLeft.x(), 800 - padding.left - padding.right, 1e-6);
    const QPointF middle = (topLeft + bottomRight) / 2;
    EXPECT_NEAR(middle.x(), padding.left + (800 - padding.left - padding.right) / 2, 1e-6);
    EXPECT_NEAR(middle.y(), padding.top + (600 - padding.top - padding.bottom) / 2, 1e-6);
}

TEST(MapCameraTest, WrapsAcrossTheDateLineAndStopsAtThePoles) {
    MapCamera camera = cameraOfSize(800, 600);
    camera.setRegion({0, 175, 10, 10});
    camera.panBy(QPointF(-400, 0)); // half a view eastwards, past 180
    const ChannelMapRegion east = camera.region();
    EXPECT_LT(east.longitude, -170);
    EXPECT_GE(camera.centre().x, 0);
    EXPECT_LT(camera.centre().x, mapWorldSize);

    // Dragging far down shows the north up to the plane's northern edge and no further.
    camera.panBy(QPointF(0, 1e7));
    EXPECT_NEAR(camera.visibleMapRect().y, 0, 1e-6);
    EXPECT_NEAR(mapLatitudeAt(camera.visibleMapRect().y), mapMaximumLatitude, 1e-9);
    camera.panBy(QPointF(0, -1e7));
    const MapRect south = camera.visibleMapRect();
    EXPECT_NEAR(south.y + south.height, mapWorldSize, 1e-6);
}

TEST(MapCameraTest, ZoomKeepsThePointUnderTheAnchor) {
    MapCamera camera = cameraOfSize(800, 600);
    camera.setRegion({51.5, -0.12, 1, 1});
    const QPointF anchor(612, 147);
    const MapPoint before = camera.mapPointForPoint(anchor);
    const double scale = camera.scale();
    camera.zoomBy(2, anchor);
    EXPECT_NEAR(camera.scale(), scale / 2, scale * 1e-12);
    const MapPoint after = camera.mapPointForPoint(anchor);
    EXPECT_NEAR(after.x, before.x, 1e-6);
    EXPECT_NEAR(after.y, before.y, 1e-6);
    EXPECT_NEAR(camera.zoomLevel(), std::log2(mapWorldSize / (256 * scale)) + 1, 1e-9);

    // Zooming out stops once the world fits into the shorter side.
    camera.zoomBy(1e-9, anchor);
    EXPECT_DOUBLE_EQ(camera.scale(), mapWorldSize / 600);
}

TEST(MapCameraTest, RegionSetBeforeTheViewportHasASizeWaitsForIt) {
    MapCamera camera;
    const ChannelMapRegion region{30, 40, 2, 2};
    camera.setRegion(region);
    EXPECT_EQ(camera.region(), region);
    camera.setViewportSize(QSizeF(500, 500));
    // At 30° a degree of latitude is longer on the plane than one of longitude, so the latitude
    // span binds in a square view.
    EXPECT_EQ(camera.region().latitude, 30);
    EXPECT_EQ(camera.region().latitudeDelta, 2);
    EXPECT_GT(camera.region().longitudeDelta, 2);
    EXPECT_NEAR(camera.pointForMapPoint(mapPointForCoordinate({30, 40})).x(), 250, 1e-6);
}

} // namespace
} // namespace orrisweave
