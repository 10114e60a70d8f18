#include "app/interface-views/event_agenda_model.h"
#include "app/interface-views/event_agenda_table_view.h"
#include "app/interface-views/event_detail_view_controller.h"
#include "app/interface-views/events_view_controller.h"
#include "core/reading/event_resolver.h"
#include "tests/app/interface-views/events_test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orrisweave;
using namespace orrisweave::events_test;
using namespace Qt::StringLiterals;

namespace {

constexpr int eventCount = 50000;
const Instant now = Instant::fromSecondsSince1970(1'717'243'200); // 2024-06-01T12:00:00Z

// 50,000 timed events an hour apart, half of them past.
ChannelSnapshotPtr manyEventsSnapshot() {
    std::vector<Placed> placed;
    placed.reserve(eventCount);
    for (int number = 0; number < eventCount; ++number) {
        const Instant start = now.addingSeconds(3600.0 * (number - eventCount / 2));
        TestEvent event;
        event.recordID = reading_test::uuid(100'000 + number);
        event.title = u"Event "_s + QString::number(number);
        event.start = start.toUTCDateTime().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s) + u"Z"_s;
        event.location = u"Harbour hall"_s;
        placed.push_back({reading_test::uuid(200'000 + number), std::move(event)});
    }
    return eventsSnapshot(placed);
}

const ChannelSnapshotPtr& sharedSnapshot() {
    static const ChannelSnapshotPtr snapshot = manyEventsSnapshot();
    return snapshot;
}

// The Events interface in a window, with a manager that accepts every selection and then shows
// the view again, as the content area does when the manager announces the new reading state.
struct EventsWindow {
    QTemporaryDir folder;
    QWidget window;
    EventsViewController* controller = nullptr;
    std::shared_ptr<RecordingEventsManager> manager = std::make_shared<RecordingEventsManager>();

    EventsWindow() {
        controller = new EventsViewController(
            std::make_unique<QSettings>(folder.filePath(u"preferences.ini"_s),
                                        QSettings::IniFormat),
            &window);
        controller->setClock([] { return now; });
        controller->setChannelManager(manager);
        manager->location = ChannelNavigationLocation{channelID, viewA, {}, std::nullopt};
        manager->onAccepted = [this] { show(); };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller);
        window.resize(1000, 700);
        window.show();
        // Settled as a reader window is before a view is shown in it: exposed and active, so
        // that showing the window is not timed with the view.
        QDeadlineTimer settling(5000);
        while ((!window.windowHandle()->isExposed() || !window.isActiveWindow()) &&
               !settling.hasExpired()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QApplication::processEvents();
    }

    void show() {
        const ChannelSnapshotPtr& snapshot = sharedSnapshot();
        controller->showEvents(snapshot, *snapshot->viewWithID(viewA));
    }
};

// Showing the agenda of 50,000 events in a new interface, until the event loop is idle; the
// counter says how many times the agenda was built meanwhile (once).
void BM_EventsFirstShow50000(benchmark::State& state) {
    sharedSnapshot();
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<EventsWindow>();
        state.ResumeTiming();
        shown->show();
        QApplication::processEvents();
        state.PauseTiming();
        state.counters["rows"] = shown->controller->agendaModel().rowCount();
        state.counters["rebuilds"] = double(shown->controller->rebuildCount());
        shown.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EventsFirstShow50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One Down arrow in the agenda of 50,000 events: the selection moves, is reported and accepted,
// and the view is shown again, until the event loop is idle.
void BM_EventsSelectionStep50000(benchmark::State& state) {
    EventsWindow shown;
    shown.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(shown.controller->tableView(), &down);
        QApplication::processEvents();
    }
    state.counters["selectedRow"] = shown.controller->tableView()->selectedRow().value_or(-1);
}
BENCHMARK(BM_EventsSelectionStep50000)->Unit(benchmark::kMillisecond)->Iterations(10);

// An event whose texts are as long as an Events view allows: a 200-character name and type, a
// 500-character location, and a description and recap of 20,000 characters each.
ChannelEventPlacement longTextEvent() {
    const auto words = [](qsizetype length) {
        const QString word = u"harbour lights "_s;
        QString text = word.repeated(length / word.size() + 1);
        text.truncate(length);
        return text;
    };
    TestEvent event{reading_test::uuid(1001), words(200), u"UTC"_s, u"2024-06-01T07:00:00Z"_s,
                    u"2024-06-01T09:30:00Z"_s};
    event.location = words(500);
    event.eventType = words(200);
    event.description = words(20'000);
    event.recap = words(20'000);
    const ChannelSnapshotPtr snapshot = eventsSnapshot({{reading_test::uuid(150), event}});
    return ChannelEventResolver::validateEventBindings(*snapshot, viewOf(snapshot, viewA)).at(0);
}

// Showing that event in the detail pane, laying the pane out at its width and painting it; the
// previous content goes as the event loop would delete it.
void BM_EventDetailOfLongTexts(benchmark::State& state) {
    const ChannelEventPlacement placement = longTextEvent();
    EventDetailViewController detail;
    detail.resize(420, 700);
    detail.show();
    QImage canvas(detail.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        detail.renderEventDetail(placement);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        canvas.fill(Qt::white);
        detail.render(&canvas);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_EventDetailOfLongTexts)->Unit(benchmark::kMillisecond);

} // namespace
