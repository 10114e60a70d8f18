// How long the article reader takes to put a 6 MB article on screen: from showArticle until the
// page has loaded and is revealed (the reveal waits 80 ms after the load, then fades in). The
// article comes from the HTTPS test server on loopback; at 6 MB it is too large for the article
// cache, so every showing fetches it.

#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/publication_article_cache.h"
#include "app/shell/reader_status_overlay.h"
#include "tests/support/https_test_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

QByteArray sixMegabyteArticle() {
    const QByteArray paragraph = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing.</p>\n";
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Post</title></head><body>" +
           paragraph.repeated(6 * 1024 * 1024 / paragraph.size() + 1) + "</body></html>";
}

// Runs the event loop until the reader has revealed its page, for two minutes at most.
bool waitForReveal(const ArticleReaderViewController& reader) {
    QElapsedTimer limit;
    limit.start();
    while (reader.pageOpacity() < 1.0 && limit.elapsed() < 120'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return reader.pageOpacity() == 1.0;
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
        while (reader.statusOverlay()->messageLabel()->text() !=
                   ArticleReaderViewController::upToDateMessage &&
               sinceShown.elapsed() < 120'000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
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

} // namespace
