#include "app/interface-views/map_marker_style.h"
#include "app/interface-views/map_view.h"
#include "core/reading/map_resolver.h"
#include "tests/app/interface-views/map_test_pins.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>
#include <random>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using map_test::makePin;
using map_test::pinUUID;

using Annotation = std::shared_ptr<MapPinAnnotation>;

Annotation annotationFor(ChannelMapPin pin) {
    return std::make_shared<MapPinAnnotation>(std::move(pin));
}

QString markerID(int number) {
    return mapMarkerIdentifier(pinUUID(number));
}

// The point a marker's tip touches: where its coordinate is on the view.
QPointF tipOf(const QRectF& marker) {
    return QPointF(marker.center().x(), marker.bottom());
}

QImage frameOf(MapView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.paintMap(painter);
    return image;
}

class MapViewTest : public ::testing::Test {
protected:
    MapViewTest() { view.resize(800, 600); }

    Annotation add(ChannelMapPin pin) {
        Annotation annotation = annotationFor(std::move(pin));
        view.addAnnotation(annotation);
        return annotation;
    }

    MapView view;
};

TEST_F(MapViewTest, ReportsTheColoursOfPinTextsAsTheMarkerStyleReadsThem) {
    EXPECT_EQ(mapPinColor(u"#FF8000"_s), QColor::fromRgbF(1, 128 / 255.0, 0));
    EXPECT_EQ(mapPinColor(u"#00ff7F"_s), QColor(0, 255, 127));
    EXPECT_EQ(mapPinColor(u"#GGGGGG"_s), QColor(Qt::black));
    EXPECT_EQ(mapPinColor(u"#"_s), QColor(Qt::black));
    EXPECT_EQ(mapMarkerIdentifier(QUuid(u"{0a1b2c3d-0000-4000-8000-00000000abcd}"_s)),
              u"map-marker-0A1B2C3D-0000-4000-8000-00000000ABCD"_s);
}

// Pins on both sides of the date line open as one group: the fitted region is centred on 180°
// and 20° wide, and the map shows the two pins side by side around the middle of the padded
// area rather than at the two ends of the world.
TEST_F(MapViewTest, FitsPinsAcrossTheDateLine) {
    const ChannelMapPin west = makePin(1, 10, 170, u"West"_s);
    const ChannelMapPin east = makePin(2, -10, -170, u"East"_s);
    add(west);
    add(east);
    const ChannelMapRegion region = ChannelMapResolver::fittingRegion({west, east});
    EXPECT_EQ(region.longitude, 180);
    EXPECT_EQ(region.longitudeDelta, 20);
    EXPECT_EQ(region.latitude, 0);
    EXPECT_EQ(region.latitudeDelta, 20);

    const MapEdgePadding padding{44, 32, 44, 64};
    view.setVisibleMapRect(mapRectFittingRegion(region), padding);

    const std::optional<QRectF> westMarker = view.markerRect(markerID(1));
    const std::optional<QRectF> eastMarker = view.markerRect(markerID(2));
    ASSERT_TRUE(westMarker && eastMarker);
    const QPointF westTip = tipOf(*westMarker);
    const QPointF eastTip = tipOf(*eastMarker);
    // Markers sit on whole pixels, so positions hold to half a pixel.
    EXPECT_NEAR(westTip.x(), view.pointForCoordinate({10, 170}).x(), 0.5);
    EXPECT_NEAR(eastTip.x(), view.pointForCoordinate({-10, -170}).x(), 0.5);
    const double scale = view.camera().scale();
    EXPECT_NEAR(eastTip.x() - westTip.x(), 20.0 / 360 * mapWorldSize / scale, 1);
    const double innerWidth = 800 - padding.left - padding.right;
    EXPECT_NEAR((westTip.x() + eastTip.x()) / 2, padding.left + innerWidth / 2, 1);
    // The pins fill the padded area in one direction and fit in the other.
    const QPointF north = view.pointForCoordinate({10, 180});
    const QPointF south = view.pointForCoordinate({-10, 180});
    EXPECT_GE(north.y(), padding.top - 1e-6);
    EXPECT_LE(south.y(), 600 - padding.bottom + 1e-6);
    EXPECT_LE(eastTip.x() - westTip.x(), innerWidth + 1);

    // The view's centre lies east of the date line by half the difference of the side paddings.
    const double offset = (padding.right - padding.left) / 2 * scale * 360 / mapWorldSize;
    const ChannelMapRegion shown = view.region();
    EXPECT_NEAR(std::remainder(shown.longitude - (180 + offset), 360.0), 0, 1e-9);
    EXPECT_GT(shown.longitudeDelta, 20);
    EXPECT_GT(shown.latitudeDelta, 20);
}

TEST_F(MapViewTest, RestoresASavedRegionExactlyAndReportsEveryProgrammaticChange) {
    QSignalSpy changes(&view, &MapView::regionChanged);
    view.setRegion({48.8566, 2.3522, 0.3, 0.3});
    EXPECT_EQ(changes.count(), 1);
    view.zoomIn();
    EXPECT_EQ(changes.count(), 2);
    const ChannelMapRegion saved = view.region();

    view.setVisibleMapRect(mapRectFittingRegion(ChannelMapRegion::world()));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_NE(view.region(), saved);
    view.setRegion(saved);
    EXPECT_EQ(view.region(), saved);

    MapView other;
    other.resize(800, 600);
    other.setRegion(saved);
    EXPECT_EQ(other.region(), saved);

    // Invalid regions are refused without a report.
    view.setRegion({0, 0, 0, 10});
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(view.region(), saved);
}

TEST_F(MapViewTest, GesturesReportTheRegionWhenTheyEnd) {
    view.show();
    view.setRegion({0, 0, 40, 40});
    QSignalSpy changes(&view, &MapView::regionChanged);
    const ChannelMapRegion before = view.region();

    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(&view, QPoint(450, 320));
    QTest::mouseMove(&view, QPoint(500, 340));
    EXPECT_EQ(changes.count(), 0);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(500, 340));
    EXPECT_EQ(changes.count(), 1);
    // The map followed the pointer: the place that was under it is under it still.
    EXPECT_NEAR(view.pointForCoordinate({before.latitude, before.longitude}).x(), 500, 1e-6);
    EXPECT_NEAR(view.pointForCoordinate({before.latitude, before.longitude}).y(), 340, 1e-6);

    const double level = view.zoomLevel();
    QWheelEvent wheel(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(),
                      QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_NEAR(view.zoomLevel(), level + 1, 1e-9);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count() == 2; }, 2000));

    auto* zoomOut = view.findChild<QToolButton*>(u"map-zoom-out"_s);
    ASSERT_NE(zoomOut, nullptr);
    QTest::mouseClick(zoomOut, Qt::LeftButton);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_NEAR(view.zoomLevel(), level, 1e-9);
}

TEST_F(MapViewTest, ClicksSelectTheMarkerUnderThePointerAndClearOnTheBareMap) {
    view.show();
    const Annotation first = add(makePin(1, 10, -20));
    const Annotation second = add(makePin(2, -10, 20));
    view.setRegion({0, 0, 60, 60});
    QSignalSpy selected(&view, &MapView::annotationSelected);
    QSignalSpy deselected(&view, &MapView::annotationDeselected);

    const QRectF firstMarker = *view.markerRect(markerID(1));
    QTest::mouseClick(&view, Qt::LeftButton, {}, firstMarker.center().toPoint());
    EXPECT_EQ(view.selectedAnnotation(), first);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<MapPinAnnotation*>(), first.get());

    // The selected marker grows; its tip stays on the coordinate.
    const QRectF grown = *view.markerRect(markerID(1));
    EXPECT_GT(grown.width(), firstMarker.width());
    EXPECT_EQ(tipOf(grown), tipOf(firstMarker));

    QTest::mouseClick(&view, Qt::LeftButton, {}, view.markerRect(markerID(2))->center().toPoint());
    EXPECT_EQ(view.selectedAnnotation(), second);
    EXPECT_EQ(deselected.count(), 1);
    EXPECT_EQ(deselected.at(0).at(0).value<MapPinAnnotation*>(), first.get());

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(view.selectedAnnotation(), nullptr);
    EXPECT_EQ(deselected.count(), 2);
    EXPECT_EQ(selected.count(), 2);
}

TEST_F(MapViewTest, SelectionIsSingleAndDrawnAboveTheOthers) {
    const Annotation lower = add(makePin(1, 5, 5));
    const Annotation upper = add(makePin(2, 5, 5));
    const Annotation elsewhere = add(makePin(3, 40, 60));
    view.setRegion({5, 5, 10, 10});
    const QPointF tip = view.pointForCoordinate({5, 5});
    const QPointF head(tip.x(), tip.y() - 25);
    // Later annotations are above earlier ones.
    EXPECT_EQ(view.annotationAt(head), upper);
    EXPECT_EQ(view.markerIdentifiers(), QStringList{markerID(2)});

    QSignalSpy selected(&view, &MapView::annotationSelected);
    view.selectAnnotation(lower);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(view.annotationAt(head), lower);
    EXPECT_EQ(view.markerIdentifiers().first(), markerID(1));
    view.selectAnnotation(lower); // already selected: nothing to report
    EXPECT_EQ(selected.count(), 1);

    view.selectAnnotation(elsewhere);
    EXPECT_EQ(view.selectedAnnotation(), elsewhere);
    view.deselectAnnotation(lower); // not the selection: no change
    EXPECT_EQ(view.selectedAnnotation(), elsewhere);
    view.deselectAnnotation(elsewhere);
    EXPECT_EQ(view.selectedAnnotation(), nullptr);

    // An annotation that is not on the map cannot be selected.
    view.selectAnnotation(annotationFor(makePin(9, 0, 0)));
    EXPECT_EQ(view.selectedAnnotation(), nullptr);
}

TEST_F(MapViewTest, AnnotationsChangeInPlaceThroughTheirSetters) {
    const Annotation pin = add(makePin(1, 0, 0, u"Harbour"_s, u"#0000FF"_s));
    add(makePin(2, 0, 30, u"Lighthouse"_s));
    view.setRegion({0, 10, 60, 60});
    const QRectF before = *view.markerRect(markerID(1));
    EXPECT_TRUE(view.visibleTitles().contains(u"Harbour"_s));
    EXPECT_TRUE(view.visibleTitles().contains(u"Lighthouse"_s));

    pin->setCoordinate({10, -10});
    const QRectF moved = *view.markerRect(markerID(1));
    EXPECT_NEAR(tipOf(moved).x(), view.pointForCoordinate({10, -10}).x(), 0.5);
    EXPECT_NEAR(tipOf(moved).y(), view.pointForCoordinate({10, -10}).y(), 0.5);
    EXPECT_NE(moved, before);

    pin->setTitle(u"Old Harbour"_s);
    EXPECT_TRUE(view.visibleTitles().contains(u"Old Harbour"_s));
    EXPECT_FALSE(view.visibleTitles().contains(u"Harbour"_s));

    // The head is drawn in the tint and the dot inside it (no glyph) in the glyph colour.
    const auto headPixel = [&](double down) {
        const QRectF marker = *view.markerRect(markerID(1));
        return frameOf(view).pixelColor(
            QPointF(marker.center().x(), marker.top() + down).toPoint());
    };
    EXPECT_EQ(headPixel(5), QColor(0, 0, 255));
    EXPECT_EQ(headPixel(MapMarkerMetrics::width / 2), QColor(255, 255, 255));
    ChannelMapPin recoloured = pin->pin();
    recoloured.color = u"#FF8000"_s;
    recoloured.glyphColor = u"#000000"_s;
    pin->setPin(recoloured);
    EXPECT_EQ(headPixel(5), QColor(255, 128, 0));
    EXPECT_EQ(headPixel(MapMarkerMetrics::width / 2), QColor(0, 0, 0));
    EXPECT_EQ(view.annotations().size(), 2U);
}

TEST_F(MapViewTest, RemovingAnnotationsTakesTheirMarkersAndSelectionAway) {
    const Annotation first = add(makePin(1, 0, 0));
    const Annotation second = add(makePin(2, 0, 20));
    const Annotation third = add(makePin(3, 0, -20));
    view.setRegion({0, 0, 60, 60});
    view.selectAnnotation(second);
    QSignalSpy deselected(&view, &MapView::annotationDeselected);

    view.removeAnnotation(second);
    EXPECT_EQ(deselected.count(), 1);
    EXPECT_EQ(view.selectedAnnotation(), nullptr);
    EXPECT_FALSE(view.markerRect(markerID(2)));
    EXPECT_EQ(view.annotations(), (std::vector<Annotation>{first, third}));
    // Off the map, an annotation's changes are its own.
    second->setCoordinate({1, 1});
    EXPECT_EQ(view.annotationCount(), 2);

    // It may be added again, and joins at the top.
    view.addAnnotation(second);
    view.addAnnotation(second);
    EXPECT_EQ(view.annotations(), (std::vector<Annotation>{first, third, second}));

    view.removeAllAnnotations();
    EXPECT_EQ(view.annotationCount(), 0);
    EXPECT_TRUE(view.markerIdentifiers().isEmpty());
}

// Only what can be seen is drawn: markers off the view, and markers wholly under the heads of
// markers above them, are left out, so the work per frame is bounded by the view's area.
TEST_F(MapViewTest, CullsMarkersOffTheViewAndUnderOthers) {
    std::vector<Annotation> stack;
    for (int number = 1; number <= 500; ++number) {
        stack.push_back(annotationFor(makePin(number, 20, 20)));
    }
    view.addAnnotations(stack);
    add(makePin(1000, 25, 30));
    add(makePin(1001, -60, -150)); // far off the view
    view.setRegion({20, 25, 20, 20});
    EXPECT_EQ(view.markerIdentifiers(), (QStringList{markerID(1000), markerID(500)}));

    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitude(-80, 80);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::vector<Annotation> many;
    for (int number = 2000; number < 52000; ++number) {
        many.push_back(annotationFor(makePin(number, latitude(random), longitude(random))));
    }
    view.addAnnotations(many);
    view.setRegion(ChannelMapRegion::world());
    const qsizetype drawn = view.markerIdentifiers().size();
    EXPECT_GT(drawn, 100);
    EXPECT_LT(drawn, 6000);
    EXPECT_LT(view.visibleTitles().size(), 800);
}

TEST_F(MapViewTest, DrawsAGraticuleWithoutTilesAndNoAttribution) {
    view.setRegion({0, 0, 40, 40});
    const QImage frame = frameOf(view);
    // The equator runs through the middle of the view in the main line colour, which differs
    // from the plain background above it.
    const QPointF equator = view.pointForCoordinate({0, 5});
    EXPECT_NE(frame.pixelColor(equator.toPoint()), frame.pixelColor(QPoint(int(equator.x()), 5)));
    EXPECT_TRUE(view.attribution().isEmpty());
}

} // namespace
} // namespace orrisweave
