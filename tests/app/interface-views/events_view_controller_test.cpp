/*
 * Drives an EventsViewController in a real window and checks its agenda list, detail pane,
 * divider, boundary timer and per-view sessions. The fixture feeds it a snapshot, a clock moved by
 * hand, a settings file in a temporary folder and a manager that records selections, and tests
 * read results back through the controller's widgets. Time reaches the controller by two routes:
 * moving the clock changes what it reads as now, while a timer, an observer signal or a window
 * event makes it read again. Tests that wait for such a rebuild therefore note rebuildCount()
 * first, then cause the change, then spin the event loop.
 */
#include "app/interface-views/agenda_boundary_timer.h"
#include "app/interface-views/event_agenda_model.h"
#include "app/interface-views/event_agenda_table_view.h"
#include "app/interface-views/event_detail_view_controller.h"
#include "app/interface-views/events_view_controller.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/app/interface-views/events_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace orrisweave {
namespace {

using namespace events_test;
using namespace std::chrono_literals;
using test_support::findByName;
using test_support::spinEventLoopUntil;
using testing::at;

// Now, in every test that does not move the clock: Saturday 1 June 2024, noon UTC.
const char16_t* const saturdayNoon = u"2024-06-01T12:00:00Z";

// Ten minutes after noon and without an end, so its start is the moment it moves to the past.
// Placement and record have different ids: selection goes by placement, and eventsSnapshot()
// stores a record once per record id.
const Placed launch{uuid(101), {uuid(1001), u"Launch"_s, u"UTC"_s, u"2024-06-01T12:10:00Z"_s}};
const Placed talk{uuid(102), {uuid(1002), u"Harbour Talk"_s, u"UTC"_s, u"2024-06-02T09:00:00Z"_s}};
const Placed fair{uuid(103), {uuid(1003), u"Old Fair"_s, u"UTC"_s, u"2024-05-01T09:00:00Z"_s}};

// `count` upcoming events an hour apart from 2 June, with descriptions long enough to scroll.
std::vector<Placed> manyEvents(int count) {
    // The index is the hour of the start, so a count above 24 would run past the end of 2 June.
    // Index 7 gives "Event 7" at 07:00, record uuid(2007) and placement uuid(3007).
    std::vector<Placed> events;
    for (int index = 0; index < count; ++index) {
        TestEvent record{uuid(2000 + index), u"Event %1"_s.arg(index), u"UTC"_s,
                         u"2024-06-02T%1:00:00Z"_s.arg(index, 2, 10, QChar(u'0'))};
        // Tall, and short enough to show whole.
        record.description = QStringList(60, u"Talks"_s).join(u'\n');
        events.push_back({uuid(3000 + index), record});
    }
    return events;
}

// Members are destroyed in reverse order of declaration, and the window owns the controller as its
// child. The window is therefore declared after the clock, observer, manager and folder, so that
// the controller goes before the things it was given. Keep that order when adding members.
class EventsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the controller is built, because the default locale is taken up by QLocale
        // objects made after this call. It applies to the whole process and is not put back when a
        // test ends.
        QLocale::setDefault(americanEnglish());
        ASSERT_TRUE(folder.isValid());
        // The zone file has to exist before the observer is given its path on the next line. Its
        // contents are a plain marker text; the tests only need them to change.
        writeZone("TZif Europe/Paris");
        observer = std::make_unique<SystemTimeObserver>(
            SystemTimeObserver::Sources{false, zoneFile(), false, false});
        controller = new EventsViewController(makePreferences(), &window);
        // The function reads the fixture's clock at each call, so assigning clock.now later is
        // enough to move the controller's idea of now. Assigning it announces nothing.
        controller->setClock(clock.function());
        controller->setTimeObserver(observer.get());
        controller->setURLOpener(opener);
        controller->setImageLoader(images);
        controller->setChannelManager(manager);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the controller is exactly as wide as the window, which the tests of the
        // 620-pixel limit and of the divider's share count on.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller);
        window.resize(1000, 600);
        ASSERT_TRUE(test_support::showAndExpose(&window));
    }

    QString zoneFile() const { return folder.filePath(u"localtime"_s); }
    QString preferencesFile() const { return folder.filePath(u"preferences.ini"_s); }

    // Each call opens the same file, so a test can read back what the controller stored, or store
    // a value for the next controller to start from.
    std::unique_ptr<QSettings> makePreferences() const {
        return std::make_unique<QSettings>(preferencesFile(), QSettings::IniFormat);
    }

    void writeZone(const QByteArray& contents) {
        // The new contents are written beside the zone file and then renamed into place, so it
        // never appears half written. QFile::rename does not replace an existing file, hence the
        // removal first; in SetUp there is nothing to remove, and that result is ignored.
        const QString staged = zoneFile() + u".new"_s;
        QFile file(staged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        QFile::remove(zoneFile());
        ASSERT_TRUE(QFile::rename(staged, zoneFile()));
    }

    // Passes the fixture's current snapshot pointer. Repeated calls hand over the same object
    // until a test assigns a new one, and the view id must be one that eventsSnapshot() made,
    // since viewOf() dereferences the lookup.
    void show(const QUuid& view) { controller->showEvents(snapshot, viewOf(snapshot, view)); }

    EventAgendaTableView* table() const { return controller->tableView(); }

    // The agenda as the table shows it: titles and section names from the top.
    QStringList rows() const {
        // Section names are rows like the events, so three events in two sections give five
        // entries, and the positions found here are model rows that clickRow() can use directly.
        QStringList titles;
        const EventAgendaModel& model = controller->agendaModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            titles.append(model.index(row).data().toString());
        }
        return titles;
    }

    QString selectedTitle() const {
        // An empty text stands for no selected row, so a comparison with a title fails instead of
        // reading a missing index.
        const std::optional<int> row = table()->selectedRow();
        return row ? controller->agendaModel().index(*row).data().toString() : QString();
    }

    QString detailTitle() const {
        // Looks the label up on each call and gives an empty text when there is none, as may be
        // the case while the pane shows its empty state.
        auto* label = controller->detailController()->findChild<QLabel*>(u"event-detail-title"_s);
        return label ? label->text() : QString();
    }

    // The first row with exactly this text, or -1 when none has it. A canceled event's row has a
    // suffix, so its bare title would not be found.
    int rowOf(const QString& title) const { return int(rows().indexOf(title)); }

    void clickRow(const QString& title) {
        const QModelIndex index = controller->agendaModel().index(rowOf(title));
        // visualRect() is in viewport coordinates, so a row out of view would give a point outside
        // the viewport. Scrolling first makes the click land, but it can also move the list: tests
        // that need a certain offset set or read it after this call.
        table()->scrollTo(index);
        test_support::clickAt(table()->viewport(), table()->visualRect(index).center());
    }

    void waitForRebuild(quint64 before) {
        // The count must be taken before the change that causes the rebuild, or a rebuild that has
        // already happened would be waited for in vain. More than one rebuild also satisfies this,
        // so a test of the exact number checks it afterwards. A failed ASSERT leaves this helper
        // only, and the test goes on.
        ASSERT_TRUE(spinEventLoopUntil([&] { return controller->rebuildCount() > before; }));
    }

    QTemporaryDir folder;
    ManualClock clock{at(saturdayNoon)};
    std::unique_ptr<SystemTimeObserver> observer;
    // Starts with no location and accepts every report; tests set a location when the saved
    // selection matters.
    std::shared_ptr<RecordingEventsManager> manager = std::make_shared<RecordingEventsManager>();
    std::shared_ptr<ScriptedURLOpener> opener = std::make_shared<ScriptedURLOpener>();
    std::shared_ptr<test_support::ScriptedImageLoader> images =
        std::make_shared<test_support::ScriptedImageLoader>();
    ChannelSnapshotPtr snapshot = eventsSnapshot({launch, talk, fair});
    QWidget window;
    // Owned by the window through its parent, so it is not deleted here. A test that deletes it
    // must put a new one in its place before using the helpers.
    EventsViewController* controller = nullptr;
};

// With no location in the manager, the first event is selected, not the section row above it. The
// agenda is complete as soon as showEvents() returns, so nothing here waits.
TEST_F(EventsControllerTest, ShowsTheAgendaWithItsFirstEventSelected) {
    EXPECT_TRUE(controller->isSuspended());
    show(viewA);
    EXPECT_FALSE(controller->isSuspended());
    EXPECT_EQ(rows(), (QStringList{u"Upcoming"_s, u"Launch"_s, u"Harbour Talk"_s, u"Past"_s,
                                   u"Old Fair"_s}));
    EXPECT_EQ(selectedTitle(), u"Launch"_s);
    EXPECT_EQ(detailTitle(), u"Launch"_s);
    EXPECT_TRUE(controller->emptyLabel()->isHidden());
    // Launch starts in ten minutes, and then it is past.
    EXPECT_EQ(controller->boundaryTimer().armedInterval(), 600s);

    EXPECT_EQ(controller->splitView()->objectName(), u"events-split"_s);
    EXPECT_EQ(table()->objectName(), u"events-agenda"_s);
    EXPECT_EQ(table()->accessibleName(), u"Events agenda"_s);
    EXPECT_EQ(controller->emptyLabel()->objectName(), u"events-empty-state"_s);
}

TEST_F(EventsControllerTest, AnAgendaOfThousandsReadsTheEventsOfTheRowsDrawnOnly) {
    std::vector<Placed> placed;
    for (int index = 0; index < 3000; ++index) {
        // Index 0 starts at 13:00, an hour after now, so all events are upcoming and share one
        // section: 3000 events and one section row make the 3001 rows expected below.
        const Instant start = at(saturdayNoon).addingSeconds(3600.0 * (index + 1));
        placed.push_back({uuid(30'000 + index),
                          {uuid(20'000 + index), u"Event %1"_s.arg(index), u"UTC"_s,
                           start.toUTCDateTime().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s)}});
    }
    snapshot = eventsSnapshot(placed);
    show(viewA);
    // repaint() draws at once, so the count below covers the rows just drawn without a turn of the
    // event loop.
    table()->viewport()->repaint();
    const ChannelSnapshotAgenda& agenda = controller->agendaModel().agenda();
    ASSERT_EQ(agenda.rowCount(), 3001u);
    EXPECT_EQ(detailTitle(), u"Event 0"_s);
    // Six rows of 100 pixels fit; the selected row is among them.
    EXPECT_GE(agenda.resolvedEventCount(), 1u);
    EXPECT_LE(agenda.resolvedEventCount(), 10u);

    table()->scrollToBottom();
    table()->viewport()->repaint();
    // The count adds up over both draws: at most ten events for the top of the list and ten more
    // for the bottom. Reading every event on the way down would take it to 3000.
    EXPECT_LE(agenda.resolvedEventCount(), 20u);
    EXPECT_EQ(table()->indexAt(QPoint(10, table()->viewport()->height() - 10)).data().toString(),
              u"Event 2999"_s);
}

TEST_F(EventsControllerTest, AViewWithoutEventsSaysSoAndArmsNoTimer) {
    // Launch is in collection A, which the broken view also points to. That view stays empty
    // because it has no event fields, while view B has them but an empty collection; both must end
    // in the same empty state.
    snapshot = eventsSnapshot({launch}, {});
    for (const QUuid& view : {brokenView, viewB}) {
        show(view);
        EXPECT_TRUE(rows().isEmpty());
        EXPECT_FALSE(controller->emptyLabel()->isHidden());
        EXPECT_EQ(controller->emptyLabel()->text(), u"No events"_s);
        EXPECT_NE(controller->detailController()->findChild<QLabel*>(u"event-detail-empty"_s),
                  nullptr);
        EXPECT_FALSE(controller->boundaryTimer().isArmed());
    }
}

TEST_F(EventsControllerTest, EventsMoveToPastAtTheBoundaryWithoutARestart) {
    // Over a quarter of a second from now: the real timer fires, with the clock moved on.
    Placed ending{uuid(104),
                  {uuid(1004), u"Closing Bell"_s, u"UTC"_s, u"2024-06-01T11:00:00Z"_s,
                   u"2024-06-01T12:00:00.250Z"_s}};
    // Closing Bell began at 11:00 but ends a quarter of a second after noon. It counts as upcoming
    // until its end, so that end is the nearest boundary and the timer is armed for 250 ms.
    snapshot = eventsSnapshot({ending, talk});
    show(viewA);
    EXPECT_EQ(rows(), (QStringList{u"Upcoming"_s, u"Closing Bell"_s, u"Harbour Talk"_s}));
    EXPECT_EQ(controller->boundaryTimer().armedInterval(), 250ms);
    EXPECT_EQ(selectedTitle(), u"Closing Bell"_s);

    const quint64 before = controller->rebuildCount();
    // Set before the event loop runs again, so that the rebuild the timer causes reads a time
    // after the end. With the clock still at noon, the event would stay under Upcoming.
    clock.now = at(u"2024-06-01T12:00:01Z");
    waitForRebuild(before);
    EXPECT_EQ(rows(),
              (QStringList{u"Upcoming"_s, u"Harbour Talk"_s, u"Past"_s, u"Closing Bell"_s}));
    // The selection follows the event to its new row under Past and does not fall back to the
    // first event, which is now Harbour Talk.
    EXPECT_EQ(selectedTitle(), u"Closing Bell"_s);
    EXPECT_EQ(detailTitle(), u"Closing Bell"_s);
    // The next boundary is the talk's start, tomorrow at 09:00.
    EXPECT_EQ(controller->boundaryTimer().armedInterval(),
              std::chrono::milliseconds(((21 * 60 - 0) * 60 - 1) * 1000));
}

TEST_F(EventsControllerTest, AClockJumpRebuildsTheAgendaOnce) {
    show(viewA);
    const quint64 before = controller->rebuildCount();
    clock.now = at(u"2024-06-03T12:00:00Z");
    // Three signals in a row stand for one jump noticed several times. The rebuild is not done
    // inside the signal, so all three can share a single one.
    for (int source = 0; source < 3; ++source) {
        Q_EMIT observer->timeChanged(SystemTimeObserver::Change::clock);
    }
    waitForRebuild(before);
    // Gives a second rebuild, if one were queued, the chance to run before the exact count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->rebuildCount(), before + 1);
    // Past events run from the latest to the earliest: 2 June, 1 June, 1 May. Launch stays
    // selected though it is no longer first, and with nothing upcoming there is no boundary left
    // to arm.
    EXPECT_EQ(rows(), (QStringList{u"Past"_s, u"Harbour Talk"_s, u"Launch"_s, u"Old Fair"_s}));
    EXPECT_EQ(selectedTitle(), u"Launch"_s);
    EXPECT_FALSE(controller->boundaryTimer().isArmed());
}

TEST_F(EventsControllerTest, AZoneChangeRebuildsTheAgenda) {
    show(viewA);
    const quint64 before = controller->rebuildCount();
    // Moves now past the start of Launch at 12:10, so the rebuild shows in the rows. The clock
    // alone triggers nothing here; the changed zone file does.
    clock.now = at(u"2024-06-01T12:30:00Z");
    writeZone("TZif Pacific/Auckland");
    waitForRebuild(before);
    EXPECT_EQ(rows(), (QStringList{u"Upcoming"_s, u"Harbour Talk"_s, u"Past"_s, u"Launch"_s,
                                   u"Old Fair"_s}));
}

TEST_F(EventsControllerTest, LocaleChangesAndThisWindowComingForwardRebuild) {
    show(viewA);
    quint64 before = controller->rebuildCount();
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(controller, &localeChange);
    waitForRebuild(before);

    QWidget other;
    other.resize(200, 200);
    ASSERT_TRUE(test_support::showAndExpose(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QCoreApplication::processEvents();
    // Taken once the other window is active and pending events are handled, so that only rebuilds
    // from here on count. The window under test has lost activation by now, which makes its return
    // below a real change.
    before = controller->rebuildCount();
    // Another window becoming active is nothing to this one.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->rebuildCount(), before);

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    waitForRebuild(before);

    // Coming back from the Dock's equivalent, or from being hidden.
    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    // Counted after the window is minimized and events are handled, so the wait below can be met
    // only by a rebuild that follows the return.
    before = controller->rebuildCount();
    window.setWindowState(Qt::WindowNoState);
    waitForRebuild(before);
    window.hide();
    QCoreApplication::processEvents();
    before = controller->rebuildCount();
    window.show();
    waitForRebuild(before);
}

TEST_F(EventsControllerTest, ADeactivatedInterfaceIgnoresTimeUntilItIsShownAgain) {
    show(viewA);
    controller->deactivateSurface();
    EXPECT_TRUE(controller->isSuspended());
    EXPECT_FALSE(controller->boundaryTimer().isArmed());
    const quint64 before = controller->rebuildCount();
    Q_EMIT observer->timeChanged(SystemTimeObserver::Change::wake);
    // Handles events twice, so that work queued by the first pass would also run before the count
    // is found unchanged.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->rebuildCount(), before);

    show(viewA);
    // Showing the view again rebuilds within the call, exactly once: the signal ignored while
    // suspended is not made up for with a rebuild of its own.
    EXPECT_EQ(controller->rebuildCount(), before + 1);
    EXPECT_TRUE(controller->boundaryTimer().isArmed());
}

TEST_F(EventsControllerTest, ArrowKeysSkipSectionRows) {
    show(viewA);
    clickRow(u"Harbour Talk"_s);
    table()->setFocus();
    // Harbour Talk is row 2, the Past section row 3 and Old Fair row 4, so one key press has to
    // move two rows.
    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), u"Old Fair"_s);
    EXPECT_EQ(detailTitle(), u"Old Fair"_s);
    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_EQ(selectedTitle(), u"Old Fair"_s);
    QTest::keyClick(table(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selectedTitle(), u"Harbour Talk"_s);
    EXPECT_EQ(table()->selectionModel()->selectedIndexes().size(), 1);
    // The click, the first Down and the Up are reported. The Down on the last row changes nothing
    // and adds no report, and neither does the selection made when the view was first shown.
    ASSERT_EQ(manager->reported.size(), 3u);
    EXPECT_EQ(manager->reported[1], fair.placementID);
}

TEST_F(EventsControllerTest, BelowSixHundredTwentyPixelsOnePaneShowsAtATime) {
    snapshot = eventsSnapshot(manyEvents(12));
    struct Case {
        int width;
        bool narrow;
    };
    // 619 and 620 lie on either side of the limit: at 620 both panes already show.
    for (const Case c : {Case{619, true}, Case{620, false}, Case{900, false}}) {
        SCOPED_TRACE(c.width);
        window.resize(c.width, 600);
        show(viewA);
        ASSERT_TRUE(
            spinEventLoopUntil([&] { return controller->splitView()->width() == c.width; }));
        EXPECT_EQ(controller->isNarrow(), c.narrow);
        auto* back = controller->detailController()->backButton();
        EXPECT_FALSE(controller->listPane()->isHidden());
        EXPECT_EQ(controller->detailController()->isHidden(), c.narrow);
        EXPECT_EQ(back->isHidden(), !c.narrow);

        table()->verticalScrollBar()->setValue(450);
        clickRow(u"Event 6"_s);
        // Read after the click, because clickRow() may scroll the row into view and leave the bar
        // somewhere other than 450.
        const int listOffset = table()->verticalScrollBar()->value();
        EXPECT_EQ(controller->listPane()->isHidden(), c.narrow);
        EXPECT_FALSE(controller->detailController()->isHidden());
        EXPECT_EQ(back->isHidden(), !c.narrow);
        if (c.narrow) {
            EXPECT_TRUE(back->hasFocus());
            back->click();
            EXPECT_FALSE(controller->listPane()->isHidden());
            EXPECT_TRUE(controller->detailController()->isHidden());
            EXPECT_TRUE(table()->hasFocus());
            EXPECT_EQ(table()->verticalScrollBar()->value(), listOffset);
            // Clicking the selected event opens its detail again.
            clickRow(u"Event 6"_s);
            EXPECT_TRUE(controller->listPane()->isHidden());
            EXPECT_FALSE(controller->detailController()->isHidden());
        }
        // Drops the session, so the next width starts afresh with the list instead of returning to
        // the event selected here.
        controller->pruneSessions({});
    }
}

TEST_F(EventsControllerTest, TheDividerFollowsTheStoredFractionAndOnlyTheUsersDrag) {
    // A stored share counts only when it is a finite number strictly between 0 and 1. Both ends, a
    // missing value and a text give the default of 0.44.
    const struct {
        QVariant stored;
        double fraction;
    } cases[] = {
        {QVariant(), 0.44},
        {0.0, 0.44},
        {1.0, 0.44},
        {-0.2, 0.44},
        {std::numeric_limits<double>::infinity(), 0.44},
        {std::numeric_limits<double>::quiet_NaN(), 0.44},
        {u"a third"_s, 0.44},
        {0.3, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        {
            // The inner block destroys these settings, which writes the value out, before a new
            // controller opens the same file and takes its fraction from it.
            std::unique_ptr<QSettings> preferences = makePreferences();
            preferences->setValue(EventsViewController::dividerFractionKey, c.stored);
        }
        EventsViewController fresh(makePreferences());
        EXPECT_EQ(fresh.dividerFraction(), c.fraction);
    }

    // The last case stored 0.3: a new controller in a 1000-pixel window puts the divider at 300.
    delete controller;
    // The controller from SetUp was built before 0.3 was stored, so a new one is needed to start
    // from it. It gets no clock or snapshot, since the divider needs neither.
    controller = new EventsViewController(makePreferences(), &window);
    controller->setTimeObserver(nullptr);
    window.layout()->addWidget(controller);
    controller->show();
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->listPane()->width() == 300; }))
        << controller->listPane()->width();

    // Dragged in the split view's coordinates, which stay put while the handle moves.
    QSplitter* split = controller->splitView();
    const QPoint grip = split->handle(1)->geometry().center();
    test_support::drag(split, grip, grip + QPoint(50, 0));
    // Qt lets the handle trail the pointer by the width of its grip; what counts is that the
    // list's share after the drag is what is stored.
    const int dragged = controller->listPane()->width();
    // The pointer moves 50 pixels from 300, give or take the grip. The share is then taken from
    // the width really reached: 350 of 1000 pixels would be stored as 0.35.
    EXPECT_NEAR(dragged, 350, 3);
    EXPECT_DOUBLE_EQ(controller->dividerFraction(), dragged / 1000.0);
    EXPECT_DOUBLE_EQ(makePreferences()->value(EventsViewController::dividerFractionKey).toDouble(),
                     dragged / 1000.0);

    // A resized window puts the divider back at its share, and stores nothing.
    window.resize(1200, 600);
    // Rounded to a whole pixel: a share of 0.35 puts the divider at 420 in the wider window. The
    // stored value is compared with the share from the drag, so a resize that stored its own
    // rounded share could show up.
    const int expected = int(std::lround(1200 * dragged / 1000.0));
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->listPane()->width() == expected; }))
        << controller->listPane()->width();
    EXPECT_DOUBLE_EQ(makePreferences()->value(EventsViewController::dividerFractionKey).toDouble(),
                     dragged / 1000.0);
}

TEST_F(EventsControllerTest, ARefusedSelectionReturnsToThePreviousEvent) {
    manager->location = ChannelNavigationLocation{channelID, viewA, {}, std::nullopt};
    manager->location->selection = ChannelNavigationSelection::placement(launch.placementID);
    // The manager still records the report but answers false and leaves its location at Launch,
    // which is where the controller has to go back to.
    manager->accepts = false;
    show(viewA);
    ASSERT_EQ(selectedTitle(), u"Launch"_s);

    clickRow(u"Harbour Talk"_s);
    ASSERT_EQ(manager->reported, (std::vector<std::optional<QUuid>>{talk.placementID}));
    // The return to Launch may come after the click has been handled, so the event loop runs until
    // the old selection is back.
    ASSERT_TRUE(spinEventLoopUntil([&] { return selectedTitle() == u"Launch"_s; }));
    EXPECT_EQ(detailTitle(), u"Launch"_s);
    EXPECT_EQ(controller->selectedEvent()->id.placementID, launch.placementID);

    // An accepted one stays; the location's own selection is not reported again.
    manager->accepts = true;
    clickRow(u"Old Fair"_s);
    EXPECT_EQ(manager->reported.size(), 2u);
    // Moves the location to Launch behind the controller's back. The click then asks for what the
    // location already holds, so the count of reports stays at two.
    manager->location->selection = ChannelNavigationSelection::placement(launch.placementID);
    clickRow(u"Launch"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedTitle(), u"Launch"_s);
    EXPECT_EQ(manager->reported.size(), 2u);
}

TEST_F(EventsControllerTest, AnAcceptedSelectionIsShownAgainOnlyAfterTheSelectionSignal) {
    manager->location = ChannelNavigationLocation{channelID, viewA, {}, std::nullopt};
    // Stays empty if the manager is never asked, so the comparison with zero below fails in that
    // case too instead of passing by default.
    std::optional<quint64> rebuildsDuringReport;
    show(viewA);
    bool shownAgain = false;
    manager->onAccepted = [&] {
        // What the content area does when the manager announces the new reading state.
        const quint64 duringReport = controller->rebuildCount();
        // Runs inside setSelectedPlacement(), while the table is still handling its change of
        // selection. Rebuilding the agenda at that point would replace the rows under it, so the
        // rebuild count must not move here.
        show(viewA);
        rebuildsDuringReport = controller->rebuildCount() - duringReport;
        // Posted after show() returns, so it runs after anything show() itself posted to the
        // controller at the same priority. Once the flag is set, the selection can be checked in
        // its settled state.
        QMetaObject::invokeMethod(
            controller, [&] { shownAgain = true; }, Qt::QueuedConnection);
    };
    clickRow(u"Harbour Talk"_s);
    ASSERT_EQ(rebuildsDuringReport, 0u);
    ASSERT_TRUE(spinEventLoopUntil([&] { return shownAgain; }));
    EXPECT_EQ(selectedTitle(), u"Harbour Talk"_s);
    EXPECT_EQ(detailTitle(), u"Harbour Talk"_s);
    EXPECT_EQ(manager->location->selectedPlacementID(), talk.placementID);
}

TEST_F(EventsControllerTest, KeepsTheAgendaWhileTheSnapshotAndTheDayStayTheSame) {
    show(viewA);
    const quint64 before = controller->rebuildCount();
    // The rebuild numbers are totals since the first show, not one per step, so the order of the
    // steps matters. The refreshed snapshot holds the same events in a new object, and that alone
    // calls for a rebuild.
    const struct {
        const char* step;
        std::function<void()> change;
        quint64 rebuilds;
    } steps[] = {
        {"the same snapshot again", [] {}, 0},
        {"the next day", [&] { clock.now = clock.now.addingSeconds(24 * 3600); }, 1},
        {"a refreshed snapshot",
         [&] {
             snapshot = eventsSnapshot({launch, talk, fair});
         },
         2},
        {"after leaving the interface", [&] { controller->deactivateSurface(); }, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.change();
        show(viewA);
        EXPECT_EQ(controller->rebuildCount(), before + step.rebuilds);
    }
}

TEST_F(EventsControllerTest, EachViewKeepsItsSelectionAndScrollPositions) {
    snapshot = eventsSnapshot(manyEvents(12), {launch, talk, fair});
    window.resize(1000, 500);
    show(viewA);
    clickRow(u"Event 7"_s);
    // Set after the click, which may itself have scrolled the list.
    table()->verticalScrollBar()->setValue(420);
    ReaderDetailScrollView* detail = controller->detailController()->scrollView();
    // A scroll bar cuts a value down to its maximum, so 260 would be lost if it were set before
    // the long description has been laid out.
    ASSERT_TRUE(spinEventLoopUntil([&] { return detail->verticalScrollBar()->maximum() > 300; }));
    detail->verticalScrollBar()->setValue(260);

    show(viewB);
    EXPECT_EQ(selectedTitle(), u"Launch"_s);
    // The detail pane is shared by both views, so a first visit has to start at the top and not at
    // the 260 left by the other view.
    EXPECT_EQ(detail->verticalScrollBar()->value(), 0);
    show(viewA);
    EXPECT_EQ(selectedTitle(), u"Event 7"_s);
    EXPECT_EQ(table()->verticalScrollBar()->value(), 420);
    EXPECT_EQ(detail->verticalScrollBar()->value(), 260);
    EXPECT_TRUE(controller->hasSession(channelID, viewA));
    EXPECT_TRUE(controller->hasSession(channelID, viewB));
}

TEST_F(EventsControllerTest, AFirstVisitStartsFromTheSavedPlacementSelection) {
    const struct {
        const char* what;
        std::optional<ChannelNavigationSelection> saved;
        QString selected;
    } cases[] = {
        {"a placement of the view", ChannelNavigationSelection::placement(fair.placementID),
         u"Old Fair"_s},
        {"a record", ChannelNavigationSelection::record(fair.record.recordID), u"Launch"_s},
        {"another placement", ChannelNavigationSelection::placement(uuid(999)), u"Launch"_s},
        {"nothing", std::nullopt, u"Launch"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager->location = ChannelNavigationLocation{channelID, viewA, {}, c.saved};
        // Forgets the session of the case before. With it, the view would return to its own last
        // selection and the saved one would not be consulted.
        controller->pruneSessions({});
        show(viewA);
        EXPECT_EQ(selectedTitle(), c.selected);
    }
    // Without a manager there is no saved selection to ask for, and the first event is chosen as
    // usual.
    controller->setChannelManager(nullptr);
    controller->pruneSessions({});
    show(viewA);
    EXPECT_EQ(selectedTitle(), u"Launch"_s);
}

TEST_F(EventsControllerTest, PruningTheShownChannelClearsTheInterface) {
    show(viewA);
    clickRow(u"Old Fair"_s);
    // The argument lists the channels to keep. A session of a listed channel survives and the view
    // stays up; in the next call the shown channel is not listed, so its session goes and the
    // interface is cleared.
    controller->pruneSessions({channelID});
    EXPECT_TRUE(controller->hasSession(channelID, viewA));
    EXPECT_FALSE(controller->isSuspended());

    controller->pruneSessions({uuid(77)});
    EXPECT_TRUE(controller->isSuspended());
    EXPECT_FALSE(controller->hasSession(channelID, viewA));
    EXPECT_FALSE(controller->boundaryTimer().isArmed());
    EXPECT_NE(controller->detailController()->findChild<QLabel*>(u"event-detail-empty"_s), nullptr);
    EXPECT_FALSE(controller->selectedEvent().has_value());

    show(viewA);
    // Launch and not Old Fair: the earlier choice was forgotten with the session, and this counts
    // as a first visit.
    EXPECT_EQ(selectedTitle(), u"Launch"_s);
}

TEST_F(EventsControllerTest, ACanceledEventIsMarkedInTheListAndTheDetail) {
    Placed canceled = talk;
    canceled.record.canceled = true;
    snapshot = eventsSnapshot({canceled});
    show(viewA);
    // The list adds the mark to the row's text, while the detail keeps the plain title and puts
    // the mark in a label of its own.
    EXPECT_EQ(rows(), (QStringList{u"Upcoming"_s, u"Harbour Talk \u00B7 Canceled"_s}));
    EXPECT_EQ(detailTitle(), u"Harbour Talk"_s);
    auto* mark = controller->detailController()->findChild<QLabel*>(u"event-canceled"_s);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text(), u"Canceled"_s);
}

} // namespace
} // namespace orrisweave
