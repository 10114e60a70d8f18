/*
 * Tests map tiles from the address template to the painted map. A MapTileSource turns a tile key
 * into a URL, a MapTileLayer decides which tiles to request, cancel or retry, and a MapView paints
 * what has arrived. Those tests use a scripted loader in place of the network, so the test chooses
 * when each tile succeeds, fails or waits. The HTTP loader is tested by itself against a local
 * HTTPS server. Most checks wait on the signals for finished and failed loading, as the answers
 * arrive through the event loop.
 */
#include "app/interface-views/http_map_tile_loader.h"
#include "app/interface-views/map_tile_layer.h"
#include "app/interface-views/map_tile_source.h"
#include "app/interface-views/map_view.h"
#include "core/model/contract_error.h"
#include "core/model/url_error.h"
#include "tests/app/interface-views/map_test_pins.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::runTask;
using test_support::TestHTTPResponse;

QImage plainTile(QColor colour, QSize size = QSize(256, 256)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The buffer writes straight into bytes, so the array is complete once save() returns.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A tile loader whose answers the test decides: at once (a plain tile or a failure), or held
// until the test releases them.
class ScriptedTileLoader final : public MapTileLoading {
public:
    enum class Mode { succeed, fail, hold };

    // One request as the loader received it. The list and the waiting coroutine share it, so a
    // test can look at its cancellation handle or wake it while the load is suspended.
    struct Call {
        ChannelURL url;
        TaskCancellationHandle cancellation;
        TaskWakeup release;
        bool fail = false;
    };

    // The mode is read when the request arrives, so changing it later affects only later requests.
    // A held request that is woken succeeds, because its fail flag was set from the mode at the
    // start. The colour, by contrast, is read when the tile is answered.
    QCoro::Task<QImage> loadTile(ChannelURL url, TaskCancellationHandle cancellation) override {
        auto call = std::make_shared<Call>(Call{url, cancellation, {}, mode == Mode::fail});
        // Recorded before the wait, so held requests are counted too.
        calls.push_back(call);
        if (mode == Mode::hold) {
            co_await call->release.wait(cancellation);
        }
        if (call->fail) {
            throw URLError(URLError::Code::notConnectedToInternet, url);
        }
        co_return plainTile(colour);
    }

    QStringList requestedPaths() const {
        QStringList paths;
        for (const auto& call : calls) {
            paths.append(call->url.path());
        }
        // Sorted, so a test can compare the set of tiles without depending on the order they were
        // asked for.
        paths.sort();
        return paths;
    }

    Mode mode = Mode::succeed;
    QColor colour = QColor(0x40, 0x80, 0x20);
    // Requests in the order they came in. Finished and cancelled ones stay, so the size is the
    // total number of loads started.
    std::vector<std::shared_ptr<Call>> calls;
};

// Dereferences the result of make() unchecked, so the template here must remain one that make()
// accepts.
MapTileSource exampleSource(QString attribution = u"© Example Tiles"_s) {
    return *MapTileSource::make(u"https://tiles.example.test/{z}/{x}/{y}.png"_s,
                                std::move(attribution));
}

TEST(MapTileSourceTest, AcceptsOnlyHTTPSTemplatesThatVaryPathOrQuery) {
    const MapTileSource path = exampleSource();
    // A key is zoom, x, y: {3, 5, 2} becomes 3/5/2.
    EXPECT_EQ(path.tileURL({3, 5, 2}).absoluteString(), u"https://tiles.example.test/3/5/2.png"_s);
    const std::optional<MapTileSource> query =
        MapTileSource::make(u"https://t.example.test/tile?z={z}&x={x}&y={y}"_s, {}, 12);
    ASSERT_TRUE(query);
    // Zoom 12 has 4096 columns, so x = 4095 is the last one.
    EXPECT_EQ(query->tileURL({12, 4095, 7}).absoluteString(),
              u"https://t.example.test/tile?z=12&x=4095&y=7"_s);
    EXPECT_EQ(query->maximumZoom(), 12);

    // Each address breaks a rule: empty, plain HTTP, no {y}, a placeholder in the host, a user
    // name, a fragment, the unknown placeholder {s} in host or path, and a scheme that isn't
    // HTTPS. An address with several faults would not show which rule refused it, so keep new
    // entries to a single one where possible.
    for (const QString& refused : {
             u""_s,
             u"http://tiles.example.test/{z}/{x}/{y}.png"_s,
             u"https://tiles.example.test/{z}/{x}.png"_s,
             u"https://{z}.tiles.example.test/{x}/{y}.png"_s,
             u"https://user@tiles.example.test/{z}/{x}/{y}.png"_s,
             u"https://tiles.example.test/{z}/{x}/{y}.png#top"_s,
             u"https://{s}.tiles.example.test/{z}/{x}/{y}.png"_s,
             u"https://tiles.example.test/{s}/{z}/{x}/{y}.png"_s,
             u"file:///tiles/{z}/{x}/{y}.png"_s,
         }) {
        EXPECT_FALSE(MapTileSource::make(refused, {})) << refused.toStdString();
    }
}

TEST(MapTileSourceTest, ReadsTheSourceFromTheSettings) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    EXPECT_FALSE(MapTileSource::fromSettings(settings)); // empty by default: no tiles

    // The spaces around the address are deliberate: the source must still be accepted.
    settings.setValue(QLatin1StringView(MapTileSource::addressKey),
                      u" https://tiles.example.test/{z}/{x}/{y}.png "_s);
    settings.setValue(QLatin1StringView(MapTileSource::attributionKey), u"© Example"_s);
    std::optional<MapTileSource> source = MapTileSource::fromSettings(settings);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->attribution(), u"© Example"_s);
    // No zoom has been stored yet, so the default applies.
    EXPECT_EQ(source->maximumZoom(), MapTileSource::defaultMaximumZoom);

    // A stored zoom above the limit is lowered, not refused: 99 reads as 22.
    settings.setValue(QLatin1StringView(MapTileSource::maximumZoomKey), 99);
    EXPECT_EQ(MapTileSource::fromSettings(settings)->maximumZoom(), 22);
    settings.setValue(QLatin1StringView(MapTileSource::addressKey),
                      u"http://tiles.example.test/{z}/{x}/{y}.png"_s);
    // A refused address leaves no source at all, although the attribution and zoom stored beside
    // it are still there.
    EXPECT_FALSE(MapTileSource::fromSettings(settings));
}

// The constructor body runs after the members are made, so the spies already listen when the
// source and loader are set. The spies come after the layer because they connect to it.
class MapTileLayerTest : public ::testing::Test {
protected:
    MapTileLayerTest() {
        layer.setSource(exampleSource());
        layer.setLoader(loader);
    }

    std::shared_ptr<ScriptedTileLoader> loader = std::make_shared<ScriptedTileLoader>();
    MapTileLayer layer;
    QSignalSpy finished{&layer, &MapTileLayer::finished};
    QSignalSpy failed{&layer, &MapTileLayer::failed};
};

// Holds each load open to show the limit on parallel loads, then moves the view and follows which
// loads are cancelled, kept and started.
TEST_F(MapTileLayerTest, LoadsAFewAtATimeAndCancelsTilesThatLeftTheView) {
    loader->mode = ScriptedTileLoader::Mode::hold;
    std::vector<MapTileKey> tiles;
    for (int x = 0; x < 10; ++x) {
        tiles.push_back({4, x, 3});
    }
    layer.setNeededTiles(tiles);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->calls.size() == 6; }, 2000));
    // Gives a seventh load time to appear. The wait above ends as soon as there are six and would
    // miss it.
    QTest::qWait(20);
    EXPECT_EQ(loader->calls.size(), std::size_t(MapTileLayer::maximumConcurrentLoads));
    EXPECT_EQ(loader->calls.front()->url.path(), u"/4/0/3.png"_s);

    // The view moved: only tiles 5 to 9 are needed now.
    layer.setNeededTiles(std::vector<MapTileKey>(tiles.begin() + 5, tiles.end()));
    // Requests start in the order of the list, so call x belongs to tile x. Tiles 0 to 4 were
    // loading and are no longer needed. Tile 5 was loading too and still is, so it must go on
    // without a second request.
    for (int x = 0; x < 5; ++x) {
        EXPECT_TRUE(loader->calls[std::size_t(x)]->cancellation->isCancelled()) << x;
    }
    EXPECT_FALSE(loader->calls[5]->cancellation->isCancelled());
    // Cancelling five loads makes room for the four tiles not yet requested, 6 to 9: 6 + 4 = 10
    // calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->calls.size() == 10; }, 2000));
    EXPECT_TRUE(layer.isLoading());
    // Wakes tiles 5 to 9. The first five calls are never released and must not hold up the end of
    // loading.
    for (std::size_t call = 5; call < loader->calls.size(); ++call) {
        loader->calls[call]->release.wake();
    }
    // The signal comes once for the whole set, not once per tile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
    EXPECT_EQ(failed.count(), 0);
    for (int x = 5; x < 10; ++x) {
        ASSERT_NE(layer.image({4, x, 3}), nullptr);
        EXPECT_EQ(layer.image({4, x, 3})->pixelColor(10, 10), loader->colour);
    }
    EXPECT_EQ(layer.image({4, 0, 3}), nullptr);
}

TEST_F(MapTileLayerTest, FailedTilesWaitForARetry) {
    loader->mode = ScriptedTileLoader::Mode::fail;
    layer.setNeededTiles({{1, 0, 0}, {1, 1, 0}});
    // Two tiles fail, yet the layer reports once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 2000));
    EXPECT_EQ(failed.at(0).at(0).toString(),
              URLError(URLError::Code::notConnectedToInternet).errorDescription());
    EXPECT_EQ(layer.failedTileCount(), 2);
    EXPECT_EQ(finished.count(), 0);

    // Asking for the same tiles again does not load them again.
    layer.setNeededTiles({{1, 0, 0}, {1, 1, 0}});
    // Nothing is expected to happen, so there is no condition to wait for. The pause leaves time
    // for an unwanted load to show.
    QTest::qWait(30);
    EXPECT_EQ(loader->calls.size(), 2U);
    EXPECT_EQ(failed.count(), 1);

    // Must come before retry(), because the loader reads the mode at each request.
    loader->mode = ScriptedTileLoader::Mode::succeed;
    layer.retry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
    // Two failed loads and two repeated ones.
    EXPECT_EQ(loader->calls.size(), 4U);
    EXPECT_EQ(layer.failedTileCount(), 0);
    EXPECT_NE(layer.image({1, 1, 0}), nullptr);
}

// The view is 512 pixels square and shows the whole world, which fixes the tiles it needs to the 2
// by 2 of zoom level 1, each drawn 256 pixels wide.
class MapViewTilesTest : public ::testing::Test {
protected:
    MapViewTilesTest() {
        view.resize(512, 512);
        view.setTileLoader(loader);
        view.setRegion(ChannelMapRegion::world());
    }

    // Paints the map into an image, so no screen content is involved. The sample point lies near
    // the centre but inside one tile: the four tiles meet at (256, 256), where a seam could affect
    // the colour. The image starts with undefined pixels, so the result depends on paintMap
    // covering that point.
    QColor centreColour() {
        QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&frame);
        view.paintMap(painter);
        return frame.pixelColor(200, 250);
    }

    std::shared_ptr<ScriptedTileLoader> loader = std::make_shared<ScriptedTileLoader>();
    MapView view;
    QSignalSpy finished{&view, &MapView::loadingFinished};
    QSignalSpy failed{&view, &MapView::loadingFailed};
};

// Without a tile address the map needs no network: it draws its own background and reports
// the background as loaded.
TEST_F(MapViewTilesTest, WithoutATileSourceTheBackgroundLoadsOffline) {
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
    // A loader is set, so it is the missing source that keeps the view from asking for tiles.
    EXPECT_TRUE(loader->calls.empty());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(view.attribution().isEmpty());

    // A retry without tiles ends at once, and well.
    view.reloadBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 2000));
}

TEST_F(MapViewTilesTest, ReportsAFailedBackgroundAndLoadsItOnRetry) {
    loader->mode = ScriptedTileLoader::Mode::fail;
    view.setTileSource(exampleSource());
    view.show();
    // The map's own background, taken before the event loop has delivered an answer. After the
    // failure the same colour must still be there.
    const QColor plain = centreColour();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 2000));
    EXPECT_EQ(finished.count(), 0);
    // The whole world at 512 pixels is the four tiles of zoom level 1.
    EXPECT_EQ(loader->requestedPaths(),
              (QStringList{u"/1/0/0.png"_s, u"/1/0/1.png"_s, u"/1/1/0.png"_s, u"/1/1/1.png"_s}));
    EXPECT_EQ(view.tileLayer().failedTileCount(), 4);
    EXPECT_EQ(centreColour(), plain);
    EXPECT_EQ(view.attribution(), u"© Example Tiles"_s);

    loader->mode = ScriptedTileLoader::Mode::succeed;
    view.reloadBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 2000));
    // The retry adds no second failure, and all four tiles are requested again: 4 + 4 = 8.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(loader->calls.size(), 8U);
    EXPECT_EQ(centreColour(), loader->colour);
}

class HTTPMapTileLoaderTest : public ::testing::Test {
protected:
    // Makes a new loader for each call, so nothing kept in a loader carries over from one load to
    // the next. The server's client configuration lets it connect to the test server.
    QImage load(const QString& path) {
        HTTPMapTileLoader loader(server.clientConfiguration());
        return runTask(loader.loadTile(server.url(path), {}), 20s);
    }

    // Returns the error so that a test can look at its code. An exception of another type passes
    // through. The last throw stands outside the try block, so a load that wrongly succeeds can't
    // be caught here and taken for the expected error.
    template <typename Error> Error loadFailure(const QString& path) {
        try {
            load(path);
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the load did not fail as expected");
    }

    HTTPSTestServer server;
};

TEST_F(HTTPMapTileLoaderTest, FetchesAndDecodesATileNamingTheApplication) {
    server.route("/tiles/2/1/3.png", TestHTTPResponse::withBody(200, pngOf(plainTile(Qt::red)))
                                         .withHeader("Content-Type", "image/png"));
    const QImage tile = load(u"/tiles/2/1/3.png"_s);
    EXPECT_EQ(tile.size(), QSize(256, 256));
    EXPECT_EQ(tile.pixelColor(5, 5), QColor(Qt::red));
    const std::optional<test_support::RecordedHTTPRequest> request =
        server.lastRequest("/tiles/2/1/3.png");
    ASSERT_TRUE(request);
    // header() gives an optional that is dereferenced unchecked, so a request without this header
    // is not reported as an ordinary mismatch.
    EXPECT_TRUE(request->header("User-Agent")->startsWith("Orrisweave/"));
    // The application's name must replace a default header, not be sent beside it.
    EXPECT_EQ(request->headerCount("User-Agent"), 1);
}

TEST_F(HTTPMapTileLoaderTest, RefusesMissingUndecodableAndOversizedTiles) {
    server.route("/gone.png", TestHTTPResponse::withBody(404, "not here"));
    server.route("/text.png", TestHTTPResponse::withBody(200, "<html>no tile</html>"));
    // A valid PNG with few bytes and few pixels: 2048 by 8. Its refusal therefore comes from the
    // length of a side, not from the amount of data.
    server.route("/huge.png",
                 TestHTTPResponse::withBody(200, pngOf(plainTile(Qt::blue, QSize(2048, 8)))));
    EXPECT_EQ(loadFailure<URLError>(u"/gone.png"_s).code(), URLError::Code::badServerResponse);
    // The status is 200 here, so the refusal has to come from the content. The 404 above is
    // refused for its status and gets a different code.
    EXPECT_EQ(loadFailure<URLError>(u"/text.png"_s).code(),
              URLError::Code::cannotDecodeContentData);
    EXPECT_EQ(loadFailure<URLError>(u"/huge.png"_s).code(),
              URLError::Code::cannotDecodeContentData);

    // Plain HTTP is refused before anything is sent.
    HTTPMapTileLoader loader(server.clientConfiguration());
    // The address parses as a ChannelURL, so the refusal is the loader's own. An unchanged request
    // count supports that nothing reached the server.
    const qsizetype before = server.requestCount();
    EXPECT_THROW(runTask(loader.loadTile(*ChannelURL::parse(u"http://127.0.0.1/1/0/0.png"_s), {})),
                 ChannelContractError);
    EXPECT_EQ(server.requestCount(), before);
}

} // namespace
} // namespace orrisweave
