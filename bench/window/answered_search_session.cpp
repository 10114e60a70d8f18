/*
 * Prepares a search session with made-up results by playing both sides of the exchange: it starts
 * the search, waits for the scripted client to record the call, answers it and runs the event loop
 * until the results arrive.
 */
#include "bench/window/answered_search_session.h"

#include "core/model/notification_center.h"

#include <QApplication>
#include <QElapsedTimer>

namespace orrisweave::bench {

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

} // namespace

std::shared_ptr<ChannelSearchSession>
answeredSearchSession(const std::shared_ptr<test_support::ScriptedSearchClient>& client,
                      const QString& path, int count) {
    auto session = std::make_shared<ChannelSearchSession>(
        *ChannelURL::parse(u"https://example.com/channels/c/"_s + path), client,
        NotificationCenter::defaultCenter());
    // The number of calls so far is the index the next one will get, so a client that has served
    // other sessions can be reused: after two calls, the loop waits for a third and answers index
    // 2.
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

} // namespace orrisweave::bench
