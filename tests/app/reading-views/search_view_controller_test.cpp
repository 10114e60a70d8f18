/*
 * Drives the search screen through real sessions whose client is scripted: a test starts a search,
 * waits until the client has recorded the call, answers or fails it by index, then reads what the
 * widgets show. Controller and sessions share one hand-set clock, and the sessions share one
 * client, so call indexes run on through a whole test. The first fixture shows the controller
 * alone; the second puts it into a reader window for tests of keys, focus and accessibility
 * events. Waits run the event loop, because calls, alerts and cell clean-up are not all finished
 * when a method returns.
 */
#include "app/reading-views/search_result_detail_view_controller.h"
#include "app/reading-views/search_results_view.h"
#include "app/reading-views/search_view_controller.h"
#include "app/shell/reader_focus_ring.h"
#include "app/shell/reader_popover.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"
#include "app/shell/reader_window.h"
#include "core/model/notification_center.h"
#include "core/model/url_error.h"
#include "core/network/search_failure.h"
#include "core/network/search_session.h"
#include "tests/support/run_task.h"
#include "tests/support/scripted_search_client.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/scripted_url_opener.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::findByName;
using test_support::ScriptedSearchClient;
using test_support::ScriptedURLOpener;
using test_support::spinEventLoopUntil;

// The path tells results apart. The screen finds a selected result again by its address, so tests
// that move rows around can leave the titles equal.
ChannelSearchResult result(const QString& path, const QString& title = u"Title"_s,
                           std::optional<QString> description = std::nullopt) {
    return {title, std::move(description), *ChannelURL::parse(u"https://example.com/"_s + path)};
}

// The number is 1 for the first answer to a search and 2 for the answer to Load More. Without a
// continuation the page is the last one.
ChannelSearchPage searchPage(std::int64_t number, QList<ChannelSearchResult> results,
                             std::optional<QString> continuation = std::nullopt) {
    return {std::move(results), std::move(continuation), false, number};
}

// Index, path, title and description carry the same number, so a row can be checked by its text:
// row 9'999 reads "About result 9999". A count of 0 gives an empty list.
QList<ChannelSearchResult> manyResults(int count) {
    QList<ChannelSearchResult> results;
    for (int index = 0; index < count; ++index) {
        results.append(result(u"r"_s + QString::number(index),
                              u"Result "_s + QString::number(index),
                              u"About result "_s + QString::number(index)));
    }
    return results;
}

// What the interface shows, as a user would read it.
struct Display {
    std::optional<QString> status{}; // the status bar's message while it is shown
    // True while the spinner is both shown and turning, so one that is visible but stopped counts
    // as absent.
    bool spinner = false;
    std::optional<QString> emptyMessage{}; // while shown
    bool moreShown = false;
    // Read even while the button is hidden. The "failed" step relies on this: there the button is
    // enabled but not shown.
    bool moreEnabled = false;
    std::optional<QString> action{}; // the action button's title while shown
    bool actionEnabled = false;

    friend bool operator==(const Display&, const Display&) = default;
    // Lets a failed comparison print both displays in words instead of raw bytes. A text that is
    // not shown prints as hidden, which differs from an empty text in quotes.
    friend std::ostream& operator<<(std::ostream& out, const Display& display) {
        const auto text = [](const std::optional<QString>& value) {
            return value ? "\"" + value->toStdString() + "\"" : std::string("hidden");
        };
        return out << "{status " << text(display.status) << ", spinner " << display.spinner
                   << ", empty " << text(display.emptyMessage) << ", more " << display.moreShown
                   << "/" << display.moreEnabled << ", action " << text(display.action) << "/"
                   << display.actionEnabled << "}";
    }
};

// Public, so that the steps of a table can drive the fixture.
class SearchViewControllerTest : public ::testing::Test {
public:
    SearchViewControllerTest() {
        // Clock and opener are set before the controller is shown and before a session is
        // attached, so a test never starts with the real ones.
        controller->setClock(clock());
        controller->setURLOpener(opener);
        controller->resize(900, 500);
        test_support::showAndExpose(controller.get());
    }

    // The body of a destructor runs before the members go, so waiting calls end while the session
    // and the controller still exist.
    ~SearchViewControllerTest() override { client->interruptPendingCalls(); }

    // Reads nowSeconds at each call and not when the function is made, so changing that field
    // moves the time for the controller and all the fixture's sessions at once.
    std::function<Instant()> clock() {
        return [this] { return Instant::fromSecondsSince1970(nowSeconds); };
    }

    // The path decides the endpoint. Two calls with the same path give two separate sessions for
    // one endpoint, which the test of saved positions uses.
    std::shared_ptr<ChannelSearchSession> makeSession(const QString& path = u"search"_s) {
        return std::make_shared<ChannelSearchSession>(
            *ChannelURL::parse(u"https://example.com/channels/c/"_s + path), client,
            NotificationCenter::defaultCenter(), clock());
    }

    // Searches for `query` on the attached session and answers the first page.
    void searchAndAnswer(const QString& query, QList<ChannelSearchResult> results,
                         std::optional<QString> continuation = std::nullopt) {
        // Taken before the search starts, so it is the index of the call this search will make,
        // however many came earlier: after three calls it is 3.
        const std::size_t call = client->calls.size();
        session->search(query);
        waitForCall(call);
        client->answer(call, searchPage(1, std::move(results), std::move(continuation)));
    }

    // Indexes count from 0, so waiting for call 4 means waiting until five calls are recorded. A
    // failed assertion leaves this helper only, and the test that called it goes on.
    void waitForCall(std::size_t index) {
        ASSERT_TRUE(spinEventLoopUntil([&] { return client->calls.size() > index; }, 5s));
    }

    // Collects what is shown into one comparable value. It asks isHidden and not isVisible,
    // because a part counts as shown unless it was hidden itself, whatever its parents do. Message
    // and spinner are read while the status bar is shown; the action button is read in either
    // case, so a button left on behind a hidden bar makes a comparison fail.
    Display display() const {
        SearchResultsView* view = controller->resultsView();
        ReaderStatusOverlay* overlay = view->statusBar();
        Display shown;
        if (!overlay->isHidden()) {
            shown.status = overlay->messageLabel()->text();
            shown.spinner = !overlay->spinner()->isHidden() && overlay->spinner()->isAnimating();
            if (!overlay->actionButton()->isHidden()) {
                shown.action = overlay->actionButton()->text();
                shown.actionEnabled = overlay->actionButton()->isEnabled();
            }
        } else if (!overlay->actionButton()->isHidden()) {
            // A button that would show with the bar.
            shown.action = overlay->actionButton()->text();
            shown.actionEnabled = overlay->actionButton()->isEnabled();
        }
        if (!view->emptyMessage()->isHidden()) {
            shown.emptyMessage = view->emptyMessage()->text();
        }
        shown.moreShown = !view->moreButton()->isHidden();
        shown.moreEnabled = view->moreButton()->isEnabled();
        return shown;
    }

    QTableWidget* table() const { return controller->resultsView()->tableView(); }

    // No selection gives no value, which keeps it apart from row 0.
    std::optional<int> selectedRow() const {
        const QModelIndexList rows = table()->selectionModel()->selectedRows();
        return rows.isEmpty() ? std::nullopt : std::optional<int>(rows.first().row());
    }

    void selectRow(int row) const { table()->selectRow(row); }

    // Seconds since 1970. It stands still until a test changes it, so waits computed from it come
    // out exact.
    double nowSeconds = 1'800'000'000;
    std::shared_ptr<ScriptedSearchClient> client = std::make_shared<ScriptedSearchClient>();
    std::shared_ptr<ScriptedURLOpener> opener = std::make_shared<ScriptedURLOpener>();
    std::unique_ptr<SearchViewController> controller = std::make_unique<SearchViewController>();
    // Declared last because makeSession hands over the client, which must already be initialised
    // when this initialiser runs.
    std::shared_ptr<ChannelSearchSession> session = makeSession();
};

// Walks one fixture through a chain of situations, each starting from what the last one left, so
// steps cannot be reordered or removed alone. The call indexes in the steps are absolute: 0 and 1
// are the two searches for "swift", 2 is "one", 3 is "two", 4 is loading more, 5 and 6 are the
// retries. A Display field that a step leaves out means hidden, stopped or disabled.
TEST_F(SearchViewControllerTest, ShowsTheSessionsStateInEachSituation) {
    const QString failedMessage = u"The search source could not be reached. Please retry."_s;
    const QString expiredMessage = u"This search has expired or changed. Start a new search."_s;
    const QString busyMessage = u"Search is busy. Please wait a moment and retry."_s;
    const struct {
        const char* situation;
        std::function<void(SearchViewControllerTest&)> act;
        Display shown;
    } steps[] = {
        {"no session",
         [](auto& test) { test.controller->attachSession(nullptr); },
         {.emptyMessage = SearchViewController::unavailableMessage}},
        {"not searched yet",
         [](auto& test) { test.controller->attachSession(test.session); },
         {.emptyMessage = SearchViewController::startHint}},
        // One line says that it failed and why; the empty table does not say it again.
        {"failed with nothing listed",
         [](auto& test) {
             // Searches and fails at once, so that the screen is seen with an error before it has
             // ever had a result.
             test.session->search(u"swift"_s);
             test.waitForCall(0);
             test.client->fail(0, URLError(URLError::Code::timedOut));
         },
         {.status = u"Search failed. Please retry. The request timed out."_s,
          .action = u"Retry"_s,
          .actionEnabled = true}},
        {"searching",
         [](auto& test) { test.session->search(u"swift"_s); },
         {.status = SearchViewController::searchingMessage,
          .spinner = true,
          .emptyMessage = SearchViewController::searchingMessage}},
        {"no results",
         [](auto& test) {
             // Answers the search started by the step before, whose spinner had to be seen while
             // call 1 was still open.
             test.waitForCall(1);
             test.client->answer(1, searchPage(1, {}));
         },
         {.status = u"0 results"_s, .emptyMessage = SearchViewController::noResultsMessage}},
        {"draft edited", [](auto& test) { test.session->updateDraft(u"swif"_s); }, {}},
        {"draft back, spaces around",
         [](auto& test) { test.session->updateDraft(u" swift\n"_s); },
         {.status = u"0 results"_s, .emptyMessage = SearchViewController::noResultsMessage}},
        {"one result",
         [](auto& test) { test.searchAndAnswer(u"one"_s, {result(u"a"_s)}); },
         {.status = u"1 result"_s}},
        {"results with more",
         [](auto& test) {
             // The continuation is what makes "Load More" appear; the one-result step before had
             // none and shows no button.
             test.searchAndAnswer(u"two"_s, {result(u"a"_s), result(u"b"_s)}, u"tok"_s);
         },
         {.status = u"2 results"_s, .moreShown = true, .moreEnabled = true}},
        {"draft edited with more",
         [](auto& test) { test.session->updateDraft(u"tw"_s); },
         {.moreShown = true}},
        {"loading more",
         [](auto& test) {
             // The draft goes back to the searched text first, because the step before shows that
             // "Load More" is disabled while the draft differs.
             test.session->updateDraft(u"two"_s);
             // With a continuation and no failure, this asks for the next page, which becomes call
             // 4.
             test.controller->activateStatusButton();
         },
         {.status = SearchViewController::searchingMessage, .spinner = true, .moreShown = true}},
        {"failed",
         [](auto& test) {
             test.waitForCall(4);
             test.client->fail(4, ChannelSearchFailure(500));
         },
         // "Load More" hides, though the session could load more.
         {.status = failedMessage,
          .moreEnabled = true,
          .action = u"Retry"_s,
          .actionEnabled = true}},
        {"failed for good",
         [](auto& test) {
             // The retry repeats the failed request. Status 400 then changes the offer from
             // "Retry" to "Search Again", and "Load More" is no longer enabled either.
             test.session->retry();
             test.waitForCall(5);
             test.client->fail(5, ChannelSearchFailure(400));
         },
         {.status = expiredMessage, .action = u"Search Again"_s, .actionEnabled = true}},
        {"busy",
         [](auto& test) {
             // Status 429 with 30 seconds to wait keeps the button visible but disabled. The clock
             // stands still in this test, so the wait cannot run out before the checks below.
             test.session->retry();
             test.waitForCall(6);
             test.client->fail(6, ChannelSearchFailure(429, 30));
         },
         {.status = busyMessage, .action = u"Retry"_s, .actionEnabled = false}},
    };
    // A mismatch is reported with the name of its situation and the chain goes on, since later
    // steps depend on the actions and not on the comparisons.
    for (const auto& step : steps) {
        step.act(*this);
        EXPECT_EQ(display(), step.shown) << step.situation;
    }
    // The failure's message is the button's tool tip and part of its accessible name.
    const QPushButton* action = controller->resultsView()->statusBar()->actionButton();
    EXPECT_EQ(action->accessibleName(), u"Retry: "_s + busyMessage);
    EXPECT_TRUE(action->toolTip().contains(u"Search is busy."_s));
    // The results of before the failure stay.
    EXPECT_EQ(table()->rowCount(), 2);
}

TEST_F(SearchViewControllerTest, RedrawsTheStatusOnlyWhenItChanges) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s)});
    ReaderStatusOverlay* overlay = controller->resultsView()->statusBar();
    ASSERT_FALSE(overlay->isHidden());

    // A notification that leaves the status as it was leaves the shown count (and its pending
    // dismissal) alone; hiding first would have restarted it.
    bool hidden = false;
    // Owns the connection. It is destroyed before the flag the lambda refers to, while the overlay
    // lives on in the fixture, so no later change of alpha can reach a dead variable.
    QObject watch;
    QObject::connect(overlay, &ReaderStatusOverlay::alphaValueChanged, &watch,
                     [&](qreal alpha) { hidden = hidden || alpha == 0; });
    // A trailing space does not make a different query, so the session reports a change while the
    // status to show stays "1 result".
    session->updateDraft(u"swift "_s);
    EXPECT_FALSE(hidden);
    EXPECT_EQ(overlay->messageLabel()->text(), u"1 result"_s);

    // Leaving and coming back shows it again.
    controller->deactivateSurface();
    // Deactivating hides the bar at once, and attaching the same session must not be taken for
    // "nothing changed", or the count would stay hidden.
    EXPECT_TRUE(overlay->isHidden());
    controller->attachSession(session);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->messageLabel()->text(), u"1 result"_s);
}

TEST_F(SearchViewControllerTest, EnablesRetryJustAfterTheBusyWaitEnds) {
    controller->attachSession(session);
    // Call 0 succeeds with no results; the second search for the same text is call 1, the one that
    // fails as busy.
    searchAndAnswer(u"swift"_s, {});
    session->search(u"swift"_s);
    waitForCall(1);
    client->fail(1, ChannelSearchFailure(429, 30));
    QPushButton* action = controller->resultsView()->statusBar()->actionButton();
    EXPECT_FALSE(action->isEnabled());
    ASSERT_NE(controller->retryTimer(), nullptr);
    // The 30 s wait plus 50 ms, so that the timer fires just after the wait ends and not on its
    // edge. The value is exact because the clock has not moved.
    EXPECT_EQ(controller->retryTimer()->interval(), 30'050);

    // Hidden, the interface keeps no timer; the next attach sets the button right away.
    controller->deactivateSurface();
    EXPECT_EQ(controller->retryTimer(), nullptr);
    // One second past the 30 s wait, so attaching finds the wait over, enables the button at once
    // and needs no timer.
    nowSeconds += 31;
    controller->attachSession(session);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(controller->retryTimer(), nullptr);

    // The real timer: a wait that ends 0.2 s from now enables the button once it has passed.
    session->retry();
    waitForCall(2);
    client->fail(2, ChannelSearchFailure(429, 2));
    // Of the 2 s wait 0.2 s is left. Attaching again makes the controller work out the timer from
    // the clock as it now stands: 200 ms + 50 ms = 250 ms.
    nowSeconds += 1.8;
    controller->attachSession(session);
    ASSERT_NE(controller->retryTimer(), nullptr);
    EXPECT_EQ(controller->retryTimer()->interval(), 250);
    EXPECT_FALSE(action->isEnabled());
    // The timer runs in real time but the clock does not, so it is moved by hand to 1.8 + 0.3 =
    // 2.1 s, past the end of the 2 s wait, before the timer fires.
    nowSeconds += 0.3;
    EXPECT_TRUE(spinEventLoopUntil([&] { return action->isEnabled(); }, 5s));

    // The button retries; the timer itself never does.
    EXPECT_EQ(client->calls.size(), 3u);
    action->click();
    waitForCall(3);
    EXPECT_EQ(client->calls.at(3)->query, u"swift"_s);
}

TEST_F(SearchViewControllerTest, LoadMoreAsksForTheNextPage) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, manyResults(2), u"tok-2"_s);

    controller->resultsView()->moreButton()->click();
    waitForCall(1);
    // The continuation goes back to the client exactly as the last page gave it.
    EXPECT_EQ(client->calls.at(1)->continuation, u"tok-2"_s);
    client->answer(1, searchPage(2, {result(u"c"_s)}));

    // The new page is added to the two rows already there. It has no continuation, so the button
    // disappears, and the count covers both pages.
    EXPECT_EQ(table()->rowCount(), 3);
    EXPECT_TRUE(controller->resultsView()->moreButton()->isHidden());
    EXPECT_EQ(display().status, u"3 results"_s);
}

TEST_F(SearchViewControllerTest, LoadMoreAndTheCountLeaveTheLastRowInSight) {
    controller->attachSession(session);
    // Forty rows of 42 points are 1680 high in a view of 500, so the table has to scroll and the
    // overlays could cover its end.
    searchAndAnswer(u"swift"_s, manyResults(40), u"tok-2"_s);
    SearchResultsView* view = controller->resultsView();
    ASSERT_FALSE(view->moreButton()->isHidden());
    ASSERT_EQ(display().status, u"40 results"_s);

    // Scrolls to the end and checks that the last row lies fully inside the viewport and under
    // neither overlay. It scrolls again on each call, because the room kept at the bottom may
    // change when the count goes away.
    const auto lastRowIsClear = [&] {
        table()->scrollToBottom();
        // Joining the rectangles of the first and last columns covers the whole row, so an overlay
        // over any part of its width is noticed.
        const QRect lastRow = table()
                                  ->visualRect(table()->model()->index(39, 0))
                                  .united(table()->visualRect(table()->model()->index(39, 2)));
        // The overlays' geometry is in the view's coordinates while visualRect is in the
        // viewport's, so the row is mapped to the view before they are compared.
        const QRect shown(table()->viewport()->mapTo(view, lastRow.topLeft()), lastRow.size());
        const QRect viewport(table()->viewport()->mapTo(view, QPoint(0, 0)),
                             table()->viewport()->size());
        EXPECT_TRUE(viewport.contains(shown)) << "row " << shown.y() << "+" << shown.height();
        for (QWidget* overlay : {static_cast<QWidget*>(view->moreButton()),
                                 static_cast<QWidget*>(view->statusBar())}) {
            if (!overlay->isHidden()) {
                EXPECT_FALSE(overlay->geometry().intersects(shown))
                    << overlay->objectName().toStdString();
            }
        }
    };
    lastRowIsClear();
    // Once the count has gone, the button still has its own room.
    ASSERT_TRUE(spinEventLoopUntil([&] { return view->statusBar()->isHidden(); }, 30s));
    lastRowIsClear();
    EXPECT_FALSE(view->moreButton()->isHidden());
}

TEST_F(SearchViewControllerTest, NewResultsKeepTheSelectedResultByItsAddress) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s), result(u"b"_s), result(u"c"_s)});
    // Selects the result with path "b". It sits in row 1 now and in row 3 of the next list, which
    // is why 3 is expected there.
    selectRow(1);

    // The selected result moves to another row: the selection follows it.
    searchAndAnswer(u"swift more"_s,
                    {result(u"x"_s), result(u"c"_s), result(u"y"_s), result(u"b"_s)});
    EXPECT_EQ(table()->rowCount(), 4);
    EXPECT_EQ(selectedRow(), 3);
    // The Details button has to move with its result too: its object name and its row property
    // must both give the new row.
    EXPECT_EQ(findByName<QPushButton>(table(), u"search-detail-3"_s)->property("row"), 3);

    // Gone: nothing is selected.
    searchAndAnswer(u"other"_s, {result(u"z"_s), result(u"c"_s)});
    EXPECT_EQ(selectedRow(), std::nullopt);

    // The same results again leave the table (and its selection) alone.
    selectRow(0);
    // Editing the draft makes the session report a change although the results are the same, which
    // must not rebuild the table and lose the selection.
    session->updateDraft(u"othe"_s);
    EXPECT_EQ(selectedRow(), 0);
}

TEST_F(SearchViewControllerTest, BuildsCellsOnlyForTheRowsOnScreen) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, manyResults(10'000), u"tok"_s);
    ASSERT_EQ(table()->rowCount(), 10'000);
    // Gives the rows that have a Details button at this moment, lowest first. Since cells are made
    // and dropped while scrolling, this shows which part of the list is built.
    const auto detailButtons = [&] {
        QList<int> rows;
        for (const QPushButton* button : table()->findChildren<QPushButton*>()) {
            if (button->objectName().startsWith(u"search-detail-"_s)) {
                rows.append(button->property("row").toInt());
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // About a dozen rows fit in the viewport; a few more are prepared around them.
    const int onScreen = table()->viewport()->height() / SearchResultsView::rowHeight + 1;
    // Allows 50 rows beyond those on screen. A row has two text labels, title and description, so
    // the limit for labels is twice the limit for buttons.
    const auto fewCells = [&] {
        const qsizetype cells = table()->findChildren<QLabel*>(u"search-cell-text"_s).size();
        return detailButtons().size() <= onScreen + 50 && cells <= 2 * (onScreen + 50);
    };
    // Waits instead of checking at once, so that cells due to be removed can go through the event
    // loop first.
    ASSERT_TRUE(spinEventLoopUntil(fewCells, 30s)) << detailButtons().size();
    // With no buttons at all value(0, -1) gives -1, so an empty table fails here instead of
    // passing as row 0.
    EXPECT_EQ(detailButtons().value(0, -1), 0);
    EXPECT_EQ(findByName<QPushButton>(table(), u"search-detail-0"_s)->property("row"), 0);

    // Scrolled to the end, the last rows get their cells and the first ones lose theirs.
    table()->scrollToBottom();
    // Here the fallback is 0, so the wait does not end in a moment when no buttons exist; the
    // lowest built row really has to be above 9'000.
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return fewCells() && detailButtons().value(0, 0) > 9'000; }, 30s));
    EXPECT_EQ(findByName<QPushButton>(table(), u"search-detail-9999"_s)->property("row"), 9'999);
    const QRect last = table()->visualRect(table()->model()->index(9'999, 1));
    QWidget* lastDescription = table()->indexWidget(table()->model()->index(9'999, 1));
    ASSERT_NE(lastDescription, nullptr);
    EXPECT_EQ(lastDescription->findChild<QLabel*>(u"search-cell-text"_s)->text(),
              u"About result 9999"_s);
    EXPECT_TRUE(table()->viewport()->rect().intersects(last));

    // Load More appends; the cells on screen stay bounded.
    QList<ChannelSearchResult> more;
    // Paths go on from r10000, so the addresses stay distinct over both pages.
    for (int index = 10'000; index < 20'000; ++index) {
        more.append(result(u"r"_s + QString::number(index)));
    }
    controller->activateStatusButton();
    waitForCall(1);
    client->answer(1, searchPage(2, std::move(more)));
    ASSERT_TRUE(spinEventLoopUntil([&] { return table()->rowCount() == 20'000; }, 30s));
    ASSERT_TRUE(spinEventLoopUntil(fewCells, 30s)) << detailButtons().size();
}

TEST_F(SearchViewControllerTest, KeepsEachEndpointsSelectionAndScrollPosition) {
    // A low view leaves room to scroll: 40 rows of 42 points are 1680 high, far more than 300, so
    // a scroll value of 400 can be reached.
    controller->resize(900, 300);
    std::shared_ptr<ChannelSearchSession> other = makeSession(u"other"_s);
    std::shared_ptr<ChannelSearchSession> sameEndpoint = makeSession();
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, manyResults(40));
    selectRow(25);
    // Set after the selection, because making a row current can scroll the table to it.
    table()->verticalScrollBar()->setValue(400);

    // Attaching the same session again changes nothing.
    controller->attachSession(session);
    EXPECT_EQ(selectedRow(), 25);
    EXPECT_EQ(table()->verticalScrollBar()->value(), 400);

    controller->attachSession(other);
    // The other endpoint has not been searched, so it starts empty and at the top, and takes over
    // nothing from the one before.
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(table()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(display().emptyMessage, SearchViewController::startHint);

    controller->attachSession(session);
    EXPECT_EQ(selectedRow(), 25);
    // Row 25 begins 25 x 42 = 1050 points down, out of sight at 400. Restoring the selection must
    // therefore not scroll to the selected row.
    EXPECT_EQ(table()->verticalScrollBar()->value(), 400);

    // Another session of the same endpoint shares the saved position.
    selectRow(3);
    controller->attachSession(sameEndpoint);
    // This session has no results of its own, so no row can be selected. The saved position is
    // keyed by the endpoint's address and keeps row 3 all the same.
    EXPECT_EQ(selectedRow(), std::nullopt);
    EXPECT_EQ(controller->positions().value(session->endpoint().absoluteString()).selection,
              QList<int>{3});
}

TEST_F(SearchViewControllerTest, OpensADoubleClickedWebResultThroughTheOpener) {
    controller->attachSession(session);
    searchAndAnswer(
        u"swift"_s,
        {result(u"a"_s), {u"Mail"_s, std::nullopt, *ChannelURL::parse(u"mailto:x@example.com"_s)}});
    const QRect firstRow = table()->visualRect(table()->model()->index(0, 0));
    // visualRect is in the viewport's coordinates, so the click goes to the viewport and not to
    // the table around it.
    test_support::doubleClickAt(table()->viewport(), firstRow.center());
    ASSERT_EQ(opener->calls.size(), 1);
    EXPECT_EQ(opener->calls.at(0)->url.absoluteString(), u"https://example.com/a"_s);

    // Not a web address, or below the last row: nothing.
    controller->openClickedResult(1);
    // Row 1 is the mail address. With two results, 2 is one past the end and -1 is what Qt gives
    // for a place with no row, and both must be ignored.
    controller->openClickedResult(2);
    controller->openClickedResult(-1);
    EXPECT_EQ(opener->calls.size(), 1);
    // Finishes the opening started above, so no call is left waiting when the fixture is
    // destroyed.
    opener->succeed(0);
}

TEST_F(SearchViewControllerTest, ReturnOpensTheCurrentResultAndAScreenReaderReadsTheRows) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s,
                    {result(u"a"_s, u"Alpha"_s, u"First page"_s), result(u"b"_s, u"Beta"_s)});
    table()->setFocus();
    // Row 1 and not row 0, so that opening the first result regardless of the current row would be
    // noticed.
    table()->setCurrentCell(1, 0);

    QTest::keyClick(table(), Qt::Key_Return);

    ASSERT_EQ(opener->calls.size(), 1);
    EXPECT_EQ(opener->calls.at(0)->url.absoluteString(), u"https://example.com/b"_s);
    opener->succeed(0);

    // The rows' texts are drawn by cell widgets; assistive technology reads them from the table.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(table());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), u"Search results"_s);
    QAccessibleTableInterface* cells = accessible->tableInterface();
    ASSERT_NE(cells, nullptr);
    const QList<ChannelSearchResult>& shown = controller->displayedResults();
    // The second result has no description, so its cell has to read as an empty text and not as a
    // substitute sentence.
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cells->cellAt(row, 0)->text(QAccessible::Name), shown.at(row).title);
        EXPECT_EQ(cells->cellAt(row, 1)->text(QAccessible::Name),
                  shown.at(row).description.value_or(QString()));
    }
}

TEST_F(SearchViewControllerTest, TabLeavesTheResultsWhereTheArrowKeysMoveWithin) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s, u"Alpha"_s), result(u"b"_s, u"Beta"_s)});
    // Somewhere for Tab to go: the table is the view's only stop.
    QLineEdit elsewhere(controller.get());
    // The line edit is a stack object with the controller as parent. It is destroyed when the test
    // ends, before the fixture deletes the controller, and so leaves the list of children in time.
    elsewhere.show();
    controller->activateWindow();
    // QApplication::focusWidget gives nothing while no window of the program is active, so the
    // focus checks have to wait for activation.
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->isActiveWindow(); }, 5s));
    table()->setFocus();
    table()->setCurrentCell(0, 0);

    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_EQ(table()->currentRow(), 1);
    QTest::keyClick(table(), Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after, &elsewhere);
    // Leaving with Tab must not move the current row, so that coming back finds the user's place.
    EXPECT_EQ(table()->currentRow(), 1);

    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), table());
}

TEST_F(SearchViewControllerTest, ReportsAFailedOpeningOnlyWhileTheSameSessionIsShown) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s)});

    controller->openClickedResult(0);
    opener->fail(0, std::make_exception_ptr(URLError(URLError::Code::cannotFindHost)));
    // The alert is attached through the event loop, so it is waited for rather than expected right
    // after the failure.
    ASSERT_TRUE(spinEventLoopUntil([&] { return hasAttachedSheet(controller.get()); }, 5s));
    auto* alert = qobject_cast<QMessageBox*>(attachedSheet(controller.get()));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), SearchViewController::openFailedMessage);
    EXPECT_EQ(alert->informativeText(), u"Please try again."_s);
    alert->accept();
    // The first alert has to be gone before the silent cases, or the last check would find it and
    // take it for a new one.
    ASSERT_TRUE(spinEventLoopUntil([&] { return !hasAttachedSheet(controller.get()); }, 5s));

    // Another session attached meanwhile, or the interface hidden: silence.
    controller->openClickedResult(0);
    // The session changes while call 1 is still open, so its failure arrives when another endpoint
    // is shown. The original session then returns for the second case, where the view is hidden
    // instead.
    controller->attachSession(makeSession(u"other"_s));
    opener->fail(1, std::make_exception_ptr(URLError(URLError::Code::cannotFindHost)));
    controller->attachSession(session);
    controller->openClickedResult(0);
    controller->hide();
    opener->fail(2, std::make_exception_ptr(URLError(URLError::Code::cannotFindHost)));
    // Runs the event loop for the full 50 ms, giving a wrongly raised alert time to appear before
    // its absence is checked.
    spinEventLoopUntil([] { return false; }, 50ms);
    EXPECT_FALSE(hasAttachedSheet(controller.get()));
}

TEST_F(SearchViewControllerTest, ShowsARowsDetailsInAPopover) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s,
                    {result(u"a"_s, u"First"_s, u"  Spaced  "_s), result(u"b"_s, u"Second"_s)});

    findByName<QPushButton>(table(), u"search-detail-0"_s)->click();
    ReaderPopover* first = controller->detailPopover();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    auto* detail = dynamic_cast<SearchResultDetailViewController*>(first->contentWidget());
    ASSERT_NE(detail, nullptr);
    // The popover must leave the details at their preferred size of 420 by 340.
    EXPECT_EQ(detail->size(), QSize(420, 340));
    EXPECT_EQ(findByName<QLabel>(detail, u"search-detail-title"_s)->text(), u"First"_s);
    EXPECT_EQ(findByName<QLabel>(detail, u"search-detail-description"_s)->text(), u"  Spaced  "_s);

    // Another row's button replaces the popover; Return on a focused button presses it, and
    // opens no page.
    const QPointer<ReaderPopover> closed(first);
    // The key goes straight to the button of row 1. The replaced popover may be deleted or just
    // hidden, so the check below uses a guarded pointer that turns null on deletion.
    QTest::keyClick(findByName<QPushButton>(table(), u"search-detail-1"_s), Qt::Key_Return);
    EXPECT_TRUE(opener->calls.empty());
    ReaderPopover* second = controller->detailPopover();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(closed.isNull() || !closed->isVisible());
    detail = dynamic_cast<SearchResultDetailViewController*>(second->contentWidget());
    EXPECT_EQ(findByName<QLabel>(detail, u"search-detail-title"_s)->text(), u"Second"_s);
    EXPECT_EQ(findByName<QLabel>(detail, u"search-detail-description"_s)->text(),
              u"No description available."_s);

    // New results close it.
    const QPointer<ReaderPopover> open(second);
    searchAndAnswer(u"other"_s, {result(u"c"_s)});
    EXPECT_EQ(controller->detailPopover(), nullptr);
    EXPECT_TRUE(open.isNull() || !open->isVisible());

    // A tag left over from an earlier list does nothing.
    controller->showDetails(5, table());
    // Only one result is listed by now, so row 5 is out of range and no popover may appear.
    EXPECT_EQ(controller->detailPopover(), nullptr);
}

// The interface in a reader window, as keyboard and screen-reader users meet it.
class SearchInReaderWindowTest : public SearchViewControllerTest {
public:
    // The base fixture has already shown the controller on its own; here it moves into the window
    // as its central widget. The wait for activation is needed because keys and focus reach an
    // active window.
    SearchInReaderWindowTest() {
        window.setCentralWidget(controller.get());
        window.resize(1000, 600);
        test_support::showAndExpose(&window);
        window.activateWindow();
        spinEventLoopUntil([this] { return window.isActiveWindow(); }, 5s);
    }
    // The controller is the fixture's to delete.
    ~SearchInReaderWindowTest() override { window.takeCentralWidget(); }

    // Looks among the window's own children only, since a popover's panel has a focus ring of its
    // own that a deeper search could return instead.
    ReaderFocusRing* ring() const {
        return window.findChild<ReaderFocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    }

    // Destroyed before the controller, which belongs to the base fixture. If the controller were
    // still its central widget, the window would delete it and the unique_ptr would delete it
    // again.
    ReaderWindow window;
};

TEST_F(SearchInReaderWindowTest,
       DetailsButtonsArePushButtonsInTheirCellsThatAScreenReaderCanPress) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s,
                    {result(u"a"_s, u"Alpha"_s, u"First page"_s), result(u"b"_s, u"Beta"_s)});
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this->table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    // Everything found by walking down from the window. Looking the button up in it shows that a
    // screen reader can arrive there, not merely that an interface exists.
    const std::vector<QAccessibleInterface*> tree = test_support::accessibleTree(window);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        auto* button =
            findByName<QPushButton>(this->table(), u"search-detail-"_s + QString::number(row));
        ASSERT_NE(button, nullptr);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 2);
        ASSERT_NE(cell, nullptr);
        // One child exactly: the button must be neither missing from its cell nor listed twice.
        ASSERT_EQ(cell->childCount(), 1);
        QAccessibleInterface* pressable = cell->child(0);
        ASSERT_NE(pressable, nullptr);
        EXPECT_EQ(pressable->object(), button);
        // Asking through the cell and asking for the button directly must give the same interface,
        // or a screen reader would meet two objects for one button.
        EXPECT_EQ(pressable, QAccessible::queryAccessibleInterface(button));
        EXPECT_EQ(pressable->role(), QAccessible::PushButton);
        EXPECT_EQ(pressable->text(QAccessible::Name),
                  u"Details for "_s + (row == 0 ? u"Alpha"_s : u"Beta"_s));
        // The way up has to match the way down, from button to cell to table, so that both
        // directions agree on one tree.
        EXPECT_EQ(pressable->parent(), cell);
        EXPECT_EQ(cell->parent(), table);
        EXPECT_NE(std::find(tree.begin(), tree.end(), pressable), tree.end());
        // The table counts its cells as its children, headers first.
        EXPECT_EQ(table->child(table->indexOfChild(cell)), cell);
    }
    for (const std::string& fault : test_support::accessibilityFaults(window)) {
        ADD_FAILURE() << fault;
    }

    // Pressing it as a screen reader does opens the row's details.
    QAccessibleInterface* second = table->tableInterface()->cellAt(1, 2)->child(0);
    ASSERT_NE(second->actionInterface(), nullptr);
    ASSERT_TRUE(second->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    // Goes through the accessibility action and not through a click, so the press itself is tested
    // along with the popover it opens.
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ReaderPopover* popover = controller->detailPopover();
    ASSERT_NE(popover, nullptr);
    auto* detail = dynamic_cast<SearchResultDetailViewController*>(popover->contentWidget());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(findByName<QLabel>(detail, u"search-detail-title"_s)->text(), u"Beta"_s);
}

TEST_F(SearchInReaderWindowTest, TheFocusRingAndTheTextsStandOutOnSelectedAndPlainRows) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s, u"Alpha"_s, u"First page"_s),
                                 result(u"b"_s, u"Beta"_s, u"Second page"_s)});
    // Row 0 is selected and row 1 is plain, so the loop measures the ring on both backgrounds.
    selectRow(0);
    // The keyboard is in use.
    QTest::keyClick(window.windowHandle(), Qt::Key_Shift);
    ASSERT_NE(ring(), nullptr);

    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        auto* button = findByName<QPushButton>(table(), u"search-detail-"_s + QString::number(row));
        ASSERT_NE(button, nullptr);
        // The reason matters: the ring is for keyboard focus, so the button gets its focus as if
        // by Tab.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(ring()->framedWidget(), button);
        const QImage picture = window.grab().toImage();
        if (const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
            !folder.isEmpty()) {
            picture.save(folder + u"/search-ring-row-"_s + QString::number(row) + u".png"_s);
        }
        // The ring is a direct child of the window, so its geometry can be used as is for
        // positions in the window's picture.
        const QRect band = ring()->geometry();
        // Makes sure the band is large enough that the sample points of opposite sides stay clear
        // of each other.
        ASSERT_GT(band.width(), 4 * ReaderFocusRing::thickness);
        ASSERT_GT(band.height(), 4 * ReaderFocusRing::thickness);
        // In the middle of each side: the ring's middle line against the pixels just outside
        // and just inside it.
        const int middle = ReaderFocusRing::thickness / 2;
        const int t = ReaderFocusRing::thickness;
        const QPoint centre = band.center();
        struct Side {
            QPoint ring;
            QPoint outside;
            QPoint inside;
        };
        // QRect's bottom and right are the last pixels inside. For a ring 2 thick from 10 to 49,
        // the top side is sampled at 11, with 9 outside and 12 inside; the bottom side at 48, with
        // 50 outside and 47 inside.
        const std::vector<Side> sides{
            {{centre.x(), band.top() + middle},
             {centre.x(), band.top() - 1},
             {centre.x(), band.top() + t}},
            {{centre.x(), band.bottom() - middle},
             {centre.x(), band.bottom() + 1},
             {centre.x(), band.bottom() - t}},
            {{band.left() + middle, centre.y()},
             {band.left() - 1, centre.y()},
             {band.left() + t, centre.y()}},
            {{band.right() - middle, centre.y()},
             {band.right() + 1, centre.y()},
             {band.right() - t, centre.y()}},
        };
        for (const Side& side : sides) {
            const QColor ringColour = picture.pixelColor(side.ring);
            for (const QPoint& next : {side.outside, side.inside}) {
                // Past the window's edge nothing is drawn.
                if (!picture.valid(next) || picture.pixelColor(next).alpha() == 0) {
                    continue;
                }
                // 3:1 is the least contrast WCAG asks for between a focus mark and the colours
                // beside it.
                EXPECT_GE(test_support::wcagContrast(ringColour, picture.pixelColor(next)), 3.0)
                    << "ring " << ringColour.name().toStdString() << " at " << side.ring.x() << ","
                    << side.ring.y() << " beside " << picture.pixelColor(next).name().toStdString();
            }
        }
    }

    // The rows' texts read 4.5:1 on the selection colour and on the plain rows.
    const QPalette palette = table()->palette();
    // Three backgrounds by two text colours give six pairs, read from the palette instead of the
    // picture, where smoothed letter edges would blur the result.
    for (const QPalette::ColorRole background :
         {QPalette::Highlight, QPalette::Base, QPalette::AlternateBase}) {
        for (const QPalette::ColorRole text : {QPalette::WindowText, QPalette::PlaceholderText}) {
            const QColor under = palette.color(background);
            // Each channel becomes under + (text - under) x alpha. Black at half opacity over
            // white gives 1 + (0 - 1) x 0.5 = 0.5, a mid grey, and that is the colour to be
            // measured.
            QColor shown = palette.color(text);
            // Painted over the row, a translucent colour shows blended.
            shown = QColor::fromRgbF(
                under.redF() + (shown.redF() - under.redF()) * shown.alphaF(),
                under.greenF() + (shown.greenF() - under.greenF()) * shown.alphaF(),
                under.blueF() + (shown.blueF() - under.blueF()) * shown.alphaF());
            EXPECT_GE(test_support::wcagContrast(shown, under), 4.5)
                << "text role " << int(text) << " on role " << int(background);
        }
    }
}

TEST_F(SearchInReaderWindowTest, ADetailsPopoverOpenedFromTheKeyboardShowsItsFocusAndLetsTabGo) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s, u"Alpha"_s, u"First page"_s)});
    table()->setFocus(Qt::TabFocusReason);
    // Column 2 is the Details cell; Space acts on the current cell, so the column matters here as
    // well as the row.
    table()->setCurrentCell(0, 2);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    ReaderPopover* popover = controller->detailPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(spinEventLoopUntil([&] { return popover->isVisible(); }, 5s));
    auto* link = findByName<QWidget>(popover, u"search-detail-link"_s);
    ASSERT_NE(link, nullptr);
    // The popover's content may sit in a window other than the reader window, so the keys below go
    // to whichever window holds the link.
    QWidget* panel = link->window();
    panel->activateWindow();
    ASSERT_TRUE(spinEventLoopUntil([&] { return panel->isActiveWindow(); }, 5s));

    // Tab reaches the link, which its own ring frames at once.
    for (int presses = 0; presses < 4 && QApplication::focusWidget() != link; ++presses) {
        // At most four presses are tried, so a link that Tab cannot reach fails the assertion
        // below instead of looping for ever.
        QTest::keyClick(panel->windowHandle(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), link);
    auto* panelRing = panel->findChild<ReaderFocusRing*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(panelRing, nullptr);
    EXPECT_EQ(panelRing->framedWidget(), link);
    // The next Tab marks no link inside the text; the focus and its ring go on together.
    QTest::keyClick(panel->windowHandle(), Qt::Key_Tab);
    // The link is a text edit, where Tab could select a link inside the text; an empty selection
    // shows that it did not.
    auto* text = qobject_cast<QTextEdit*>(link);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->textCursor().hasSelection());
    EXPECT_EQ(panelRing->framedWidget(), QApplication::focusWidget());
    // And Return opens the link.
    link->setFocus(Qt::TabFocusReason);
    // The link goes through the controller to the fixture's opener, so opening from the popover is
    // recorded just like opening from the table.
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_EQ(opener->calls.size(), 1);
    EXPECT_EQ(opener->calls.at(0)->url.absoluteString(), u"https://example.com/a"_s);
}

// The table is one stop for Tab and Shift+Tab, and no Details button takes the focus from it.
TEST_F(SearchInReaderWindowTest, TabAndShiftTabLeaveTheResultsWhole) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s, u"Alpha"_s), result(u"b"_s, u"Beta"_s)});
    // True when something inside the table has the focus. The table itself does not count, as it
    // is the one stop that is allowed.
    const auto inTable = [&] {
        const QWidget* focused = QApplication::focusWidget();
        return focused != nullptr && focused != table() && table()->isAncestorOf(focused);
    };
    for (const Qt::Key key : {Qt::Key_Backtab, Qt::Key_Tab}) {
        SCOPED_TRACE(int(key));
        // Both directions start from the table, so the second does not depend on where the first
        // one ended.
        table()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(spinEventLoopUntil([&] { return table()->hasFocus(); }));
        // Eight presses with two rows give a Details button several chances to catch the focus,
        // also when the focus comes round again.
        for (int presses = 0; presses < 8; ++presses) {
            QTest::keyClick(window.windowHandle(), key);
            EXPECT_FALSE(inTable()) << QApplication::focusWidget()->objectName().toStdString();
        }
    }
}

// A screen reader reads what the events name: each must be the row the arrow keys moved to,
// named by its title, and the cell the table draws as current.
TEST_F(SearchInReaderWindowTest, EveryFocusAndSelectionEventNamesTheRowTheKeysMoveTo) {
    controller->attachSession(session);
    const QList<ChannelSearchResult> results{
        result(u"a"_s, u"Alpha"_s, u"First page"_s), result(u"b"_s, u"Beta"_s, u"Second page"_s),
        result(u"c"_s, u"Gamma"_s, u"Third page"_s), result(u"d"_s, u"Delta"_s)};
    searchAndAnswer(u"swift"_s, results);
    // Coming from elsewhere.
    table()->clearFocus();
    ASSERT_FALSE(table()->hasFocus());
    // Made after the focus has left the table, so that what it records begins with the table being
    // entered.
    test_support::AccessibilityEventRecorder recorder;
    table()->setFocus(Qt::TabFocusReason);
    // The table, then the row it starts on.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return recorder.eventsOf(QAccessible::Focus, table()).size() >= 2; }, 5s))
        << recorder.events().size() << " events, focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
    const std::vector<test_support::AccessibilityEvent> entering =
        recorder.eventsOf(QAccessible::Focus);
    // Counts the focus events of all objects, so an extra one from a button or a cell widget fails
    // here. In the first event, child -1 stands for the table itself and not for a cell.
    ASSERT_EQ(entering.size(), 2u);
    EXPECT_EQ(entering[0].child, -1) << test_support::describe(entering[0]);
    EXPECT_EQ(entering[1].name, u"Alpha"_s) << test_support::describe(entering[1]);

    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(table());
    QAccessibleTableInterface* cells = whole->tableInterface();
    EXPECT_EQ(cells->rowCount(), 4);
    EXPECT_EQ(cells->columnCount(), 3);
    // Key and expected row. The walk goes down to the last row and back up to the first, so rows
    // are entered from both directions.
    const int steps[][2] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3},
                            {Qt::Key_Up, 2},   {Qt::Key_Up, 1},   {Qt::Key_Up, 0}};
    for (const auto& [key, row] : steps) {
        SCOPED_TRACE(row);
        // Clearing before each key lets the test ask for exactly one focus event and one selection
        // event per step.
        recorder.clear();
        QTest::keyClick(window.windowHandle(), Qt::Key(key));
        ASSERT_EQ(table()->currentRow(), row);
        for (const QAccessible::Event type : {QAccessible::Focus, QAccessible::SelectionAdd}) {
            const std::vector<test_support::AccessibilityEvent> events = recorder.eventsOf(type);
            ASSERT_EQ(events.size(), 1u) << int(type);
            const test_support::AccessibilityEvent& event = events.front();
            EXPECT_EQ(event.row, row) << test_support::describe(event);
            EXPECT_EQ(event.column, 0) << test_support::describe(event);
            EXPECT_EQ(event.name, results.at(row).title) << test_support::describe(event);
            // The index in the event has to lead back to the very cell the table gives for that
            // row, since a screen reader follows the index to find what to read.
            EXPECT_EQ(whole->child(event.child), cells->cellAt(row, 0));
        }
        EXPECT_TRUE(cells->cellAt(row, 0)->state().focused);
    }
}

// A search is said where the focus is: that it started, then how it ended, in the words the
// status bar shows; an empty table says why it is empty when it gets the focus.
TEST_F(SearchInReaderWindowTest, ASearchAnnouncesItsStartAndItsCount) {
    controller->attachSession(session);
    QAccessibleInterface* results = QAccessible::queryAccessibleInterface(table());
    // The table's description repeats the message shown in the empty table, so someone who lands
    // on it hears why there is nothing to read.
    EXPECT_EQ(results->text(QAccessible::Description), SearchViewController::startHint);
    const struct {
        QString query;
        int count;
        QString said;
    } cases[] = {{u"three"_s, 3, u"3 results"_s},
                 {u"one"_s, 1, u"1 result"_s},
                 {u"none"_s, 0, u"0 results"_s}};
    for (const auto& search : cases) {
        SCOPED_TRACE(search.query.toStdString());
        test_support::AccessibilityEventRecorder recorder(true);
        // Taken before the search, as the calls of earlier rounds are still recorded in the
        // client.
        const std::size_t call = client->calls.size();
        session->search(search.query);
        waitForCall(call);
        client->answer(call, searchPage(1, manyResults(search.count)));
        // Screen readers say a notification as it appears.
        const auto notifications = [&] {
            // Many objects appear during a search, so the events are narrowed to those with the
            // notification role, which are the ones read aloud.
            std::vector<test_support::AccessibilityEvent> shown;
            for (const test_support::AccessibilityEvent& event :
                 recorder.eventsOf(QAccessible::ObjectShow)) {
                if (event.role == QAccessible::Notification) {
                    shown.push_back(event);
                }
            }
            return shown;
        };
        ASSERT_TRUE(spinEventLoopUntil([&] { return notifications().size() >= 2; }, 5s));
        const std::vector<test_support::AccessibilityEvent> said = notifications();
        // The wait ends at two or more and this asks for exactly two, so a repeated announcement
        // is caught.
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0].name, u"Searching\u2026"_s) << test_support::describe(said[0]);
        EXPECT_EQ(said[1].name, search.said) << test_support::describe(said[1]);
        for (const test_support::AccessibilityEvent& event : said) {
            EXPECT_FALSE(event.objectHadFocus);
            // Found where a screen reader walking the window looks.
            EXPECT_TRUE(event.placedInParent) << test_support::describe(event);
        }
        // The announcement must leave the focus where it is, or it would pull the user away from
        // what they were reading.
        EXPECT_TRUE(recorder.eventsOf(QAccessible::Focus).empty());
    }
    EXPECT_EQ(results->text(QAccessible::Description), SearchViewController::noResultsMessage);
    // Said once: not again when the view is shown again, also when the content area attaches
    // the session again as it does each time the sidebar passes the view. The count shows again.
    for (const bool attachedAgain : {false, true}) {
        SCOPED_TRACE(attachedAgain);
        // Recording starts before the view is hidden, so an announcement made at any point of
        // hiding, showing or attaching is seen.
        test_support::AccessibilityEventRecorder recorder;
        controller->deactivateSurface();
        controller->hide();
        controller->show();
        if (attachedAgain) {
            controller->attachSession(session);
            EXPECT_EQ(display().status, u"0 results"_s);
        }
        ASSERT_TRUE(spinEventLoopUntil([&] { return controller->isVisible(); }));
        for (const test_support::AccessibilityEvent& event :
             recorder.eventsOf(QAccessible::ObjectShow)) {
            EXPECT_NE(event.role, QAccessible::Notification) << test_support::describe(event);
        }
    }
    // With rows listed the table needs no explanation, so the description has to be emptied again
    // and not keep the last message.
    searchAndAnswer(u"more"_s, manyResults(2));
    EXPECT_EQ(results->text(QAccessible::Description), QString());
}

// Space on a row's Details cell shows its details, as Space on the Download cell of a file
// downloads it.
TEST_F(SearchInReaderWindowTest, SpaceOnTheDetailsCellShowsTheDetails) {
    controller->attachSession(session);
    searchAndAnswer(u"swift"_s, {result(u"a"_s, u"Alpha"_s), result(u"b"_s, u"Beta"_s)});
    table()->setFocus(Qt::TabFocusReason);
    // Row 1 and the Details column, so opening the first row's details by mistake would show
    // "Alpha" and fail below.
    table()->setCurrentCell(1, 2);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    ReaderPopover* popover = controller->detailPopover();
    ASSERT_NE(popover, nullptr);
    auto* detail = dynamic_cast<SearchResultDetailViewController*>(popover->contentWidget());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(findByName<QLabel>(detail, u"search-detail-title"_s)->text(), u"Beta"_s);
}

// A screen reader asks for the place of every object an event tells of, also of the cells the
// table fills as it scrolls: each must have one, and no question may find a child the table does
// not know.
TEST_F(SearchInReaderWindowTest, EveryObjectAKeyWalkTellsOfHasItsPlaceInTheTree) {
    controller->attachSession(session);
    // Sixty rows of 42 points are 2520 high in a window of 600, so paging and End bring in rows
    // whose cells did not exist before.
    searchAndAnswer(u"swift"_s, manyResults(60));
    test_support::WarningCatcher warnings;
    test_support::AccessibilityEventRecorder recorder(true);
    table()->setFocus(Qt::TabFocusReason);
    std::vector<Qt::Key> keys(12, Qt::Key_Down);
    // After the steps down come jumps, changes of column and both ends of the list, since cells
    // are filled and dropped differently when the table moves by a page or more.
    keys.insert(keys.end(), {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Right, Qt::Key_Right,
                             Qt::Key_Left, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_Up,
                             Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left});
    for (const Qt::Key key : keys) {
        QTest::keyClick(window.windowHandle(), key);
        // Lets cells made or dropped by this key be dealt with before the next one, as they would
        // be between real key presses.
        QApplication::processEvents();
    }
    // Without this the loop below would pass on an empty recording.
    ASSERT_FALSE(recorder.events().empty());
    for (const test_support::AccessibilityEvent& event : recorder.events()) {
        EXPECT_TRUE(event.placedInParent) << test_support::describe(event);
    }
    for (const QString& warning : warnings.warnings()) {
        EXPECT_FALSE(warning.contains(u"invalid child"_s)) << warning.toStdString();
    }
}

TEST_F(SearchViewControllerTest, StopsObservingTheSessionItLeaves) {
    controller->attachSession(session);
    std::shared_ptr<ChannelSearchSession> other = makeSession(u"other"_s);
    controller->attachSession(other);

    // The helper searches on the fixture's own session, which is no longer attached. Its result
    // arrives there, and the screen has to go on showing the untouched state of the other one.
    searchAndAnswer(u"swift"_s, {result(u"a"_s)});
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(display(), Display{.emptyMessage = SearchViewController::startHint});
}

} // namespace
} // namespace orrisweave
