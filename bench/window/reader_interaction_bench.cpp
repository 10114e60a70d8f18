// Click-to-presented latency in the reader's window as the application assembles it, with one
// installed 16 MiB Channel of 50,000 records. Each iteration clicks (a real mouse press and
// release on the offscreen platform) and ends when the events it caused have been handled and
// the window has painted:
// - a row of the Browse column, alternating between two records, which selects the record and
//   shows its detail;
// - the sidebar row of a view, alternating between Browse and Bookmarks.

#include "app/collections/reader_placement_table_view.h"
#include "bench/window/reader_window_fixture.h"

#include <benchmark/benchmark.h>
#include <optional>
#include <vector>

using namespace orrisweave;
using namespace orrisweave::bench;
using namespace Qt::StringLiterals;

namespace {

void BM_ClickBrowseRowToPresented(benchmark::State& state) {
    ReaderWindowFixture reader(largeStarterLibrary());
    const std::optional<ReaderWindowFixture::BrowseRows> rows = reader.browseRows();
    if (!rows) {
        state.SkipWithError("Browse shows no column of two rows");
        return;
    }
    int click = 0;
    int changed = 0;
    for (auto _ : state) {
        changed += reader.clickBrowseRow(*rows, click++) ? 1 : 0;
    }
    if (changed != int(state.iterations())) {
        state.SkipWithError("a click did not change the selection");
    }
    state.counters["rows"] = rows->table->numberOfRows();
    state.counters["idle_paint_ms"] = idlePaintMilliseconds(reader.window);
}
BENCHMARK(BM_ClickBrowseRowToPresented)->Unit(benchmark::kMillisecond);

void BM_ClickSidebarViewToPresented(benchmark::State& state) {
    ReaderWindowFixture reader(largeStarterLibrary());
    const std::optional<ReaderWindowFixture::ViewRows> rows = reader.viewRows();
    if (!rows) {
        state.SkipWithError("the sidebar does not list the Channel's views");
        return;
    }
    int click = 0;
    int switched = 0;
    for (auto _ : state) {
        switched += reader.clickViewRow(*rows, click++) ? 1 : 0;
    }
    if (switched != int(state.iterations())) {
        state.SkipWithError("a click did not switch the view");
    }
    state.counters["idle_paint_ms"] = idlePaintMilliseconds(reader.window);
}
BENCHMARK(BM_ClickSidebarViewToPresented)->Unit(benchmark::kMillisecond);

} // namespace
