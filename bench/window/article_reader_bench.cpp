// How long the article reader takes to put a 6 MB article on screen: from showArticle until the
// page has loaded and is revealed (the reveal waits 80 ms after the load, then fades in). The
// article comes from the HTTPS test server on loopback; at 6 MB it is too large for the article
// cache, so every showing fetches it. Beside it, the floor: a plain web view loading the page the
// reader assembles, with nothing of the reader around it.

#include "app/reading-views/article_page_assembly.h"
#include "app/reading-views/article_page_scheme.h"
#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/publication_article_cache.h"
#include "app/shell/reader_status_overlay.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

QByteArray sixMegabyteArticle() {
    const QByteArray paragraph = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing.</p>\n";
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Post</title></head><body>" +
           paragraph.repeated(6 * 1024 * 1024 / paragraph.size() + 1) + "</body></html>";
}

// The waits run the event loop without spinning, so the benchmark leaves the cores to the web
// engine; they give up after two minutes.
constexpr std::chrono::minutes waitLimit{2};

bool waitForReveal(const ArticleReaderViewController& reader) {
    return test_support::spinEventLoopUntil([&] { return reader.pageOpacity() == 1.0; }, waitLimit);
}

void BM_ArticleReaderShowsASixMegabyteArticle(benchmark::State& state) {
    QTemporaryDir folder;
    test_support::HTTPSTestServer server;
    server.route("/post", test_support::TestHTTPResponse::withBody(200, sixMegabyteArticle())
                              .withHeader("Content-Type", "text/html"));
    server.route("/other", test_support::TestHTTPResponse::withBody(200, "<p>Other</p>")
                               .withHeader("Content-Type", "text/html"));
    const ChannelURL article = server.url(u"/post");
    const ChannelURL other = server.url(u"/other");
    ArticleReaderViewController reader(
        std::make_shared<QSettings>(folder.filePath(u"preferences.ini"_s), QSettings::IniFormat),
        PublicationArticleCache(folder.filePath(u"Articles"_s)), server.clientConfiguration());
    reader.resize(900, 700);
    reader.show();
    QApplication::processEvents();
    qint64 fetched = 0;
    for (auto _ : state) {
        // A small article before, as a reader moves from one post to the next.
        state.PauseTiming();
        reader.showArticle(other, u"Nothing to show"_s);
        const bool otherShown = waitForReveal(reader);
        state.ResumeTiming();
        reader.showArticle(article, u"Nothing to show"_s);
        QElapsedTimer sinceShown;
        sinceShown.start();
        test_support::spinEventLoopUntil(
            [&] {
                return reader.statusOverlay()->messageLabel()->text() ==
                       ArticleReaderViewController::upToDateMessage;
            },
            waitLimit);
        fetched += sinceShown.elapsed();
        if (!otherShown || !waitForReveal(reader)) {
            const QByteArray status = reader.statusOverlay()->messageLabel()->text().toUtf8();
            state.SkipWithError(
                QByteArray("the article was not revealed in time: " + status).constData());
            break;
        }
    }
    // How much of it the fetch took, until the page was handed to the web view.
    state.counters["fetched_ms"] =
        benchmark::Counter(double(fetched), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ArticleReaderShowsASixMegabyteArticle)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime();

// The web engine alone: a plain view loads the page as the reader assembles it, through the
// reader's scheme handler or as a local file (the engine's own loader), drawn while it loads (as
// any shown view is, the reader's too) or hidden from the engine until it has loaded.
void BM_PlainWebViewLoadsASixMegabytePage(benchmark::State& state) {
    const bool fromFile = state.range(0) != 0;
    const bool drawnWhileLoading = state.range(1) != 0;
    QWebEngineProfile profile;
    ArticlePageSchemeHandler pages;
    profile.installUrlSchemeHandler(articlePageScheme, &pages);
    QWebEngineView view;
    view.setPage(new QWebEnginePage(&profile, &view));
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    // The bytes the reader hands to the engine for the article.
    const std::optional<ChannelURL> base = ChannelURL::parse(u"https://example.org/post"_s);
    const QByteArray page = addingPagePrefix(insertingArticleStyle(sixMegabyteArticle()), base);
    QTemporaryDir folder;
    QFile file(folder.filePath(u"post.html"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.flush()) {
        state.SkipWithError("the page could not be written");
        return;
    }
    bool loaded = false;
    QObject::connect(view.page(), &QWebEnginePage::loadingChanged, &view,
                     [&](const QWebEngineLoadingInfo& info) {
                         loaded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
                     });
    for (auto _ : state) {
        loaded = false;
        view.page()->setVisible(drawnWhileLoading);
        view.load(fromFile ? QUrl::fromLocalFile(file.fileName()) : pages.offer(page));
        test_support::spinEventLoopUntil([&] { return loaded; }, waitLimit);
        view.page()->setVisible(true);
        if (!loaded) {
            state.SkipWithError("the page did not load in time");
            break;
        }
    }
}
BENCHMARK(BM_PlainWebViewLoadsASixMegabytePage)
    ->ArgNames({"file", "drawn"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
