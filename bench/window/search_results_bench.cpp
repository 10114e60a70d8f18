// How long the Search interface takes to show a page of many results: from attaching the session
// that holds them until the event loop has handled what the attach queued (layout and paint).

#include "app/reading-views/search_view_controller.h"
#include "bench/window/answered_search_session.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orrisweave;
using namespace orrisweave::bench;
using namespace Qt::StringLiterals;

namespace {

void BM_SearchShowsResults(benchmark::State& state) {
    const int count = int(state.range(0));
    auto client = std::make_shared<test_support::ScriptedSearchClient>();
    const std::shared_ptr<ChannelSearchSession> sessions[] = {
        answeredSearchSession(client, u"a"_s, count), answeredSearchSession(client, u"b"_s, count)};
    SearchViewController controller;
    controller.resize(900, 700);
    controller.show();
    QApplication::processEvents();
    int shown = 0;
    for (auto _ : state) {
        controller.attachSession(sessions[++shown % 2]);
        QApplication::processEvents();
    }
    controller.attachSession(nullptr);
    client->interruptPendingCalls();
    QApplication::processEvents();
}
BENCHMARK(BM_SearchShowsResults)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

} // namespace
