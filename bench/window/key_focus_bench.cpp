// Key-to-focus latency: from an arrow key pressed in a list until the focus event of the row it
// moved to reaches an assistive tool, which reads the row's name, role and state on arrival as a
// screen reader's bridge does. Rows alternate between Down and Up; after each key the work the
// move holds back (building the chosen interface, loading the chosen article) is let run, outside
// the measured time, so that every key meets a list at rest.
// - the sidebar of the reader's window as the application assembles it, with one installed
//   16 MiB Channel of 50,000 records, moving between its view rows;
// - a Publication's Posts list of 1,000 posts;
// - the Search results table of 1,000 results, the plain table the others are held to;
// - the sidebar's outline alone over 100, 1,000 and 4,000 Channels, moving at the bottom;
// - a stock tree of the sidebar's shape, for what the toolkit's tree itself costs.
// The sidebar's and the Posts list's benchmarks also time the Search results table in the same
// run and report their median over the table's ("ratio_to_search").

#include "app/reading-views/publication_date_text.h"
#include "app/reading-views/publication_post_list.h"
#include "app/reading-views/search_view_controller.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "app/shell/sidebar_view_controller.h"
#include "bench/window/answered_search_session.h"
#include "bench/window/reader_window_fixture.h"
#include "tests/support/widgets/accessibility_events.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <vector>

using namespace orrisweave;
using namespace orrisweave::bench;
using namespace Qt::StringLiterals;

namespace {

constexpr int listLength = 1000;
// Keys the plain table is timed over for the ratio.
constexpr int baselineKeys = 40;

// Times the focus event that follows a key.
class FocusClock final {
public:
    FocusClock() {
        current = this;
        QAccessible::installUpdateHandler(&FocusClock::handle);
        test_support::setAccessibilityActive(true);
    }
    ~FocusClock() {
        test_support::setAccessibilityActive(false);
        QAccessible::installUpdateHandler(nullptr);
        current = nullptr;
    }
    FocusClock(const FocusClock&) = delete;
    FocusClock& operator=(const FocusClock&) = delete;

    // Milliseconds from pressing `key` in `view` to the first focus event; negative for none.
    double press(QWidget& view, Qt::Key key) {
        arrivedMs_ = -1;
        clock_.start();
        QTest::keyClick(&view, key);
        return arrivedMs_;
    }

private:
    static void handle(QAccessibleEvent* event) {
        if (current == nullptr || event->type() != QAccessible::Focus || current->arrivedMs_ >= 0) {
            return;
        }
        if (QAccessibleInterface* row = event->accessibleInterface()) {
            QString name = row->text(QAccessible::Name);
            QAccessible::Role role = row->role();
            QAccessible::State state = row->state();
            benchmark::DoNotOptimize(name);
            benchmark::DoNotOptimize(role);
            benchmark::DoNotOptimize(state);
        }
        current->arrivedMs_ = double(current->clock_.nsecsElapsed()) / 1e6;
    }

    static inline FocusClock* current = nullptr;
    QElapsedTimer clock_;
    double arrivedMs_ = -1;
};

double median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Focuses `view` in its active window and waits until it has the focus.
bool focusIn(QWidget& view) {
    view.window()->activateWindow();
    view.setFocus(Qt::TabFocusReason);
    QElapsedTimer limit;
    limit.start();
    while (!view.hasFocus() && limit.elapsed() < 10'000) {
        QApplication::processEvents();
    }
    QApplication::processEvents();
    return view.hasFocus();
}

// Lets the work a move held back run, then everything it queued.
void rest(const std::function<bool()>& pending) {
    QElapsedTimer limit;
    limit.start();
    while (pending() && limit.elapsed() < 30'000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The Search interface showing `listLength` results, in a window of its own.
class SearchTable final {
public:
    SearchTable() {
        session_ = answeredSearchSession(client_, QString(), listLength);
        controller_.resize(900, 700);
        controller_.show();
        controller_.attachSession(session_);
        QApplication::processEvents();
    }
    ~SearchTable() {
        controller_.attachSession(nullptr);
        client_->interruptPendingCalls();
        QApplication::processEvents();
    }

    QTableWidget* table() { return controller_.findChild<QTableWidget*>(); }

private:
    std::shared_ptr<test_support::ScriptedSearchClient> client_ =
        std::make_shared<test_support::ScriptedSearchClient>();
    std::shared_ptr<ChannelSearchSession> session_;
    SearchViewController controller_;
};

// Alternates Down and Up in `view`, resting after each; the times of the focus events, empty
// when one did not come.
std::vector<double> walk(FocusClock& clock, QWidget& view, int keys,
                         const std::function<bool()>& pending) {
    std::vector<double> times;
    for (int key = 0; key < keys; ++key) {
        const double ms = clock.press(view, key % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
        if (ms < 0) {
            return {};
        }
        times.push_back(ms);
        rest(pending);
    }
    return times;
}

// The Search results table's median key-to-focus time; negative when it could not be timed.
double searchTableMedian(FocusClock& clock) {
    SearchTable search;
    QTableWidget* table = search.table();
    if (table == nullptr || !focusIn(*table)) {
        return -1;
    }
    table->setCurrentCell(0, 0);
    rest([] { return false; });
    const std::vector<double> times = walk(clock, *table, baselineKeys, [] { return false; });
    return times.empty() ? -1 : median(times);
}

// Times Down and Up in `view` for the benchmark's iterations and reports the median against the
// plain table's.
void timeKeys(benchmark::State& state, FocusClock& clock, QWidget& view, double searchMedian,
              const std::function<bool()>& pending) {
    std::vector<double> times;
    int key = 0;
    for (auto _ : state) {
        const double ms = clock.press(view, key++ % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
        if (ms < 0) {
            state.SkipWithError("a key brought no focus event");
            return;
        }
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        state.PauseTiming();
        rest(pending);
        state.ResumeTiming();
    }
    const double own = median(times);
    state.counters["median_ms"] = own;
    if (searchMedian > 0) {
        state.counters["search_median_ms"] = searchMedian;
        state.counters["ratio_to_search"] = own / searchMedian;
    }
}

void BM_KeyToFocusInSearchResults(benchmark::State& state) {
    FocusClock clock;
    SearchTable search;
    QTableWidget* table = search.table();
    if (table == nullptr || !focusIn(*table)) {
        state.SkipWithError("the results table takes no focus");
        return;
    }
    table->setCurrentCell(0, 0);
    rest([] { return false; });
    timeKeys(state, clock, *table, -1, [] { return false; });
}
BENCHMARK(BM_KeyToFocusInSearchResults)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_KeyToFocusInSidebar(benchmark::State& state) {
    FocusClock clock;
    const double searchMedian = searchTableMedian(clock);
    ReaderWindowFixture reader(largeStarterLibrary());
    const std::optional<ReaderWindowFixture::ViewRows> rows = reader.viewRows();
    if (!rows || !reader.clickViewRow(*rows, 1)) {
        state.SkipWithError("the sidebar does not list the Channel's views");
        return;
    }
    SidebarOutlineView* outline = reader.sidebar->outlineView();
    if (!focusIn(*outline)) {
        state.SkipWithError("the sidebar takes no focus");
        return;
    }
    SidebarViewController* sidebar = reader.sidebar;
    const auto pending = [sidebar] { return sidebar->isHandOverPending(); };
    rest(pending);
    timeKeys(state, clock, *outline, searchMedian, pending);
}
BENCHMARK(BM_KeyToFocusInSidebar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The sidebar's outline over `range(0)` Channels of two views each, all open, moving between the
// views of the last Channel: finding where the row is must not cost more with more rows above it.
void BM_KeyToFocusInLongSidebar(benchmark::State& state) {
    FocusClock clock;
    const double searchMedian = searchTableMedian(clock);
    const std::optional<ChannelURL> address = ChannelURL::parse(u"https://example.com/c.json"_s);
    std::vector<std::shared_ptr<SidebarItem>> channels;
    for (int index = 0; index < state.range(0); ++index) {
        auto channel = std::make_shared<SidebarItem>();
        channel->kind = SidebarItem::Kind::channel;
        channel->channel =
            Channel{QUuid::createUuid(), u"Channel "_s + QString::number(index), *address};
        for (const QString& name : {u"Browse"_s, u"Search"_s}) {
            auto view = std::make_shared<SidebarItem>();
            view->kind = SidebarItem::Kind::view;
            view->channelID = channel->channel->id;
            view->view.id = QUuid::createUuid();
            view->view.name = name;
            channel->children.push_back(std::move(view));
        }
        channels.push_back(std::move(channel));
    }
    SidebarModel model;
    model.resetItems(channels);
    SidebarOutlineView outline;
    outline.setModel(&model);
    for (const std::shared_ptr<SidebarItem>& channel : channels) {
        outline.setExpanded(model.indexOf(channel.get()), true);
    }
    outline.resize(260, 700);
    outline.show();
    outline.setCurrentIndex(model.indexOf(channels.back()->children.front().get()));
    if (!focusIn(outline)) {
        state.SkipWithError("the outline takes no focus");
        return;
    }
    rest([] { return false; });
    timeKeys(state, clock, outline, searchMedian, [] { return false; });
    state.counters["channels"] = double(state.range(0));
}
BENCHMARK(BM_KeyToFocusInLongSidebar)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// A stock tree of the sidebar's shape (a Channel row and its view rows), for what the toolkit's
// own tree costs a key against its table.
void BM_KeyToFocusInPlainTree(benchmark::State& state) {
    FocusClock clock;
    const double searchMedian = searchTableMedian(clock);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto* channel = new QTreeWidgetItem(&tree, {u"Channel"_s});
    for (int view = 0; view < 12; ++view) {
        new QTreeWidgetItem(channel, {u"View "_s + QString::number(view)});
    }
    tree.expandAll();
    tree.resize(260, 700);
    tree.show();
    tree.setCurrentItem(channel->child(0));
    if (!focusIn(tree)) {
        state.SkipWithError("the tree takes no focus");
        return;
    }
    rest([] { return false; });
    timeKeys(state, clock, tree, searchMedian, [] { return false; });
}
BENCHMARK(BM_KeyToFocusInPlainTree)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_KeyToFocusInPosts(benchmark::State& state) {
    FocusClock clock;
    const double searchMedian = searchTableMedian(clock);
    std::vector<ChannelPost> posts;
    posts.reserve(listLength);
    for (int index = 0; index < listLength; ++index) {
        const QString number = QString::number(index);
        posts.push_back({QUuid::createUuid(), u"Post "_s + number, u"About post "_s + number,
                         u"2024-03-05"_s, std::nullopt});
    }
    PublicationDateText dateText;
    QWidget window;
    auto* list = new PublicationPostList(dateText, &window);
    list->setGeometry(0, 0, 360, 700);
    window.resize(360, 700);
    window.show();
    list->setPosts(std::move(posts), nullptr);
    list->selectRow(0);
    if (!focusIn(*list)) {
        state.SkipWithError("the posts list takes no focus");
        return;
    }
    rest([] { return false; });
    timeKeys(state, clock, *list, searchMedian, [] { return false; });
}
BENCHMARK(BM_KeyToFocusInPosts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
