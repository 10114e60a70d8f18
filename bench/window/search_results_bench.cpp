// How long the Search interface takes to show a page of many results: from attaching the session
// that holds them until the event loop has handled what the attach queued (layout and paint).

#include "app/reading-views/search_view_controller.h"
#include "core/model/notification_center.h"
#include "core/network/search_session.h"
#include "tests/support/scripted_search_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

QList<ChannelSearchResult> manyResults(int count) {
    QList<ChannelSearchResult> results;
    results.reserve(count);
    for (int index = 0; index < count; ++index) {
        const QString number = QString::number(index);
        results.append({u"Result "_s + number, u"About result "_s + number,
                        *ChannelURL::parse(u"https://example.com/r"_s + number)});
    }
    return results;
}

// A session of its own endpoint, holding `count` results.
std::shared_ptr<ChannelSearchSession>
answeredSession(const std::shared_ptr<test_support::ScriptedSearchClient>& client,
                const QString& path, int count) {
    auto session = std::make_shared<ChannelSearchSession>(
        *ChannelURL::parse(u"https://example.com/channels/c/"_s + path), client,
        NotificationCenter::defaultCenter());
    const std::size_t call = client->calls.size();
    session->search(u"swift"_s);
    while (client->calls.size() <= call) {
        QApplication::processEvents();
    }
    client->answer(call, {manyResults(count), std::nullopt, false, 1});
    QElapsedTimer limit;
    limit.start();
    while (session->results().size() != count && limit.elapsed() < 60'000) {
        QApplication::processEvents();
    }
    return session;
}

void BM_SearchShowsResults(benchmark::State& state) {
    const int count = int(state.range(0));
    auto client = std::make_shared<test_support::ScriptedSearchClient>();
    const std::shared_ptr<ChannelSearchSession> sessions[] = {
        answeredSession(client, u"a"_s, count), answeredSession(client, u"b"_s, count)};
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
