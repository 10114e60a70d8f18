#include "app/interface-views/map_geometry.h"
#include "app/interface-views/map_land_layer.h"
#include "app/interface-views/map_pin_annotation.h"
#include "app/interface-views/map_view.h"
#include "app/interface-views/world_land.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

constexpr int pinCount = 50000;

// 50,000 pins spread over the inhabited latitudes, in four colours, a third with a glyph.
std::vector<std::shared_ptr<MapPinAnnotation>> manyPins() {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> latitude(-60, 70);
    std::uniform_real_distribution<double> longitude(-180, 180);
    const QString colours[] = {u"#FF3B30"_s, u"#34C759"_s, u"#007AFF"_s, u"#FF9500"_s};
    std::vector<std::shared_ptr<MapPinAnnotation>> annotations;
    annotations.reserve(pinCount);
    for (int number = 0; number < pinCount; ++number) {
        ChannelMapPin pin;
        pin.id = QUuid::createUuidV5(QUuid(), QString::number(number));
        pin.title = u"Place "_s + QString::number(number);
        pin.latitude = latitude(random);
        pin.longitude = longitude(random);
        pin.color = colours[number % 4];
        pin.glyphColor = u"#FFFFFF"_s;
        if (number % 3 == 0) {
            pin.glyph = u"\u2605"_s;
        }
        annotations.push_back(std::make_shared<MapPinAnnotation>(std::move(pin)));
    }
    return annotations;
}

// One frame of the map with all 50,000 pins on it: choosing the markers to draw and drawing the
// background (without tiles: the built-in world and the graticule), the markers and their titles
// into an 800 by 600 image. Each frame follows a small pan, so nothing of the previous frame's
// layout is reused. When `zooming`, each frame is also at a scale of its own, as during a wheel
// zoom, so that all the land in view is drawn afresh.
void paintFrames(benchmark::State& state, const ChannelMapRegion& region, bool zooming = false) {
    MapView view;
    view.resize(800, 600);
    view.addAnnotations(manyPins());
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    const ChannelMapRegion moved{region.latitude + region.latitudeDelta * 0.001,
                                 region.longitude + region.longitudeDelta * 0.001,
                                 region.latitudeDelta, region.longitudeDelta};
    bool flip = false;
    double zoom = 1;
    for (auto _ : state) {
        ChannelMapRegion shown = flip ? moved : region;
        if (zooming) {
            zoom = zoom > 0.8 ? zoom * 0.999 : 1;
            shown.latitudeDelta *= zoom;
            shown.longitudeDelta *= zoom;
        }
        view.setRegion(shown);
        flip = !flip;
        QPainter painter(&frame);
        view.paintMap(painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["markers"] = double(view.markerIdentifiers().size());
    state.counters["titles"] = double(view.visibleTitles().size());
    state.SetItemsProcessed(state.iterations() * pinCount);
}

// Every pin in view: the worst case.
void BM_MapFrame50kPinsWholeWorld(benchmark::State& state) {
    paintFrames(state, ChannelMapRegion::world());
}
BENCHMARK(BM_MapFrame50kPinsWholeWorld)->Unit(benchmark::kMillisecond);

// A continent: about a tenth of the pins in view.
void BM_MapFrame50kPinsContinent(benchmark::State& state) {
    paintFrames(state, ChannelMapRegion{50, 10, 40, 60});
}
BENCHMARK(BM_MapFrame50kPinsContinent)->Unit(benchmark::kMillisecond);

// A city: a handful of pins in view, the rest culled.
void BM_MapFrame50kPinsCity(benchmark::State& state) {
    paintFrames(state, ChannelMapRegion{48.85, 2.35, 0.5, 0.8});
}
BENCHMARK(BM_MapFrame50kPinsCity)->Unit(benchmark::kMillisecond);

// The same places while zooming: every frame draws its land afresh.
void BM_MapFrame50kPinsWholeWorldZooming(benchmark::State& state) {
    paintFrames(state, ChannelMapRegion::world(), true);
}
BENCHMARK(BM_MapFrame50kPinsWholeWorldZooming)->Unit(benchmark::kMillisecond);

void BM_MapFrame50kPinsContinentZooming(benchmark::State& state) {
    paintFrames(state, ChannelMapRegion{50, 10, 40, 60}, true);
}
BENCHMARK(BM_MapFrame50kPinsContinentZooming)->Unit(benchmark::kMillisecond);

void BM_MapFrame50kPinsCityZooming(benchmark::State& state) {
    paintFrames(state, ChannelMapRegion{48.85, 2.35, 0.5, 0.8}, true);
}
BENCHMARK(BM_MapFrame50kPinsCityZooming)->Unit(benchmark::kMillisecond);

// The built-in world alone, as the frames above draw it: from its kept tiles while panning, and
// drawn afresh at each new scale while zooming.
void landFrames(benchmark::State& state, const ChannelMapRegion& region, bool zooming) {
    MapLandLayer land(WorldLand::builtIn());
    MapCamera camera;
    camera.setViewportSize(QSizeF(800, 600));
    QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
    const ChannelMapRegion moved{region.latitude + region.latitudeDelta * 0.001,
                                 region.longitude + region.longitudeDelta * 0.001,
                                 region.latitudeDelta, region.longitudeDelta};
    bool flip = false;
    double zoom = 1;
    for (auto _ : state) {
        ChannelMapRegion shown = flip ? moved : region;
        flip = !flip;
        if (zooming) {
            zoom = zoom > 0.8 ? zoom * 0.999 : 1;
            shown.latitudeDelta *= zoom;
            shown.longitudeDelta *= zoom;
        }
        camera.setRegion(shown);
        QPainter painter(&frame);
        land.draw(painter, camera, MapBackgroundColours::light(), 1);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_MapLandWholeWorld(benchmark::State& state) {
    landFrames(state, ChannelMapRegion::world(), false);
}
BENCHMARK(BM_MapLandWholeWorld)->Unit(benchmark::kMillisecond);

void BM_MapLandWholeWorldZooming(benchmark::State& state) {
    landFrames(state, ChannelMapRegion::world(), true);
}
BENCHMARK(BM_MapLandWholeWorldZooming)->Unit(benchmark::kMillisecond);

void BM_MapLandContinentZooming(benchmark::State& state) {
    landFrames(state, ChannelMapRegion{50, 10, 40, 60}, true);
}
BENCHMARK(BM_MapLandContinentZooming)->Unit(benchmark::kMillisecond);

} // namespace
