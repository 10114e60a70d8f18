/*
 * Exercises the channel directory screen from the outside: a test triggers a search, a paging step
 * or a key press, then reads the widgets, the recorded requests and the controller's flags. Most
 * tests run the real network client against a local HTTPS server whose reply is set with serve(),
 * and loadAndWait() turns the event loop until the load has ended. Selected channels leave the
 * controller through a callback that appends to `added`, and state notifications are counted. The
 * last test swaps in a scripted client instead, because it has to deliver answers out of order and
 * after the screen was left.
 */
#include "app/reading-views/channel_directory_cell_view.h"
#include "app/reading-views/channel_directory_view.h"
#include "app/reading-views/channel_directory_view_controller.h"
#include "app/shell/reader_line_label.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"
#include "core/model/notification_center.h"
#include "core/network/url_session_channel_directory_client.h"
#include "tests/app/reading-views/directory_test_pages.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::directoryPage;
using test_support::DirectoryPageSpec;
using test_support::HTTPSTestServer;
using test_support::RecordedHTTPRequest;
using test_support::spinEventLoopUntil;
using test_support::TestHTTPResponse;

// A directory client that answers each call when the test says so, ignoring cancellation, so
// that an answer can arrive after the screen has moved on.
class ScriptedDirectoryClient final : public ChannelDirectoryClient {
public:
    // One request the controller is waiting on. A load() call fills `link`; a search() call leaves
    // it empty and fills `query` and, if one was chosen, `category`.
    struct Call {
        std::optional<QString> link;
        QString query;
        std::optional<QString> category;
        // Stays empty until answer() stores a page; waitForAnswer() dereferences it without a
        // check, so it must be set before the wakeup fires.
        std::optional<ChannelDirectoryPage> page{};
        TaskWakeup answered{};
    };

    ChannelURL origin() const override { return *ChannelURL::parse(u"https://dir.example"_s); }

    QCoro::Task<ChannelDirectoryPage> search(QString query, std::optional<QString> category,
                                             TaskCancellationHandle) override {
        auto call = std::make_shared<Call>(Call{std::nullopt, std::move(query), category});
        co_return co_await waitForAnswer(call);
    }
    QCoro::Task<ChannelDirectoryPage> load(QString link, TaskCancellationHandle) override {
        auto call = std::make_shared<Call>(Call{std::move(link), QString(), std::nullopt});
        co_return co_await waitForAnswer(call);
    }

    // Records the call, then suspends until the test wakes it. The shared pointer is held both by
    // this coroutine and by `calls`, so the test can still inspect a call's query after it was
    // answered.
    QCoro::Task<ChannelDirectoryPage> waitForAnswer(std::shared_ptr<Call> call) {
        calls.push_back(call);
        co_await call->answered.wait(nullptr);
        co_return *call->page;
    }
    // The page is stored before wake(), since waking lets the coroutine continue and read it.
    // Callers check the table straight after answer() without turning the event loop, so they
    // count on the controller having handled the page by the time this returns. An index with no
    // recorded call throws from at().
    void answer(std::size_t index, ChannelDirectoryPage page) {
        calls.at(index)->page = std::move(page);
        calls.at(index)->answered.wake();
    }

    // In order of arrival, so index 0 is the first request that reached the client, whatever order
    // the answers are given in.
    std::vector<std::shared_ptr<Call>> calls;
};

// Builds a page through the same decoder input that the test server sends as its body, with the
// origin that ScriptedDirectoryClient reports.
ChannelDirectoryPage decoded(const DirectoryPageSpec& spec) {
    return ChannelDirectoryPage::decode(directoryPage(spec),
                                        *ChannelURL::parse(u"https://dir.example"_s));
}

class ChannelDirectoryTest : public ::testing::Test {
protected:
    ChannelDirectoryTest() {
        // Member initializers have already run here, so the controller exists and the observation
        // can be tied to it. Notifications sent during its construction are not counted.
        NotificationCenter::defaultCenter().observe(
            QString(ChannelDirectoryViewController::stateDidChangeNotification), controller.get(),
            &observer, [this](const Notification&) { ++stateNotifications; });
        controller->resize(800, 600);
        test_support::showAndExpose(controller.get());
    }

    // Answers each request with the same page. The spec is captured by value because the handler
    // runs later, when the caller's temporary is gone.
    void serve(const DirectoryPageSpec& spec) {
        serve([spec](const auto&) { return spec; });
    }
    // Lets the page depend on the query string. A second call replaces the reply for the same
    // path, which is how tests change the directory's contents midway.
    void serve(std::function<DirectoryPageSpec(const QUrlQuery&)> pageFor) {
        server.route("/api/directory", [pageFor](const RecordedHTTPRequest& request) {
            // Skips the path and the question mark: for "/api/directory?page=2" the path has 14
            // characters, so mid(15) leaves "page=2". A target without a query gives an empty
            // string and so an empty QUrlQuery.
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.path.size() + 1)));
            return TestHTTPResponse::withBody(200, directoryPage(pageFor(query)))
                .withHeader("Content-Type", "application/json");
        });
    }

    // Runs `action` and waits until the load it starts has ended.
    void loadAndWait(const std::function<void()>& action) {
        action();
        ASSERT_TRUE(controller->isLoading());
        ASSERT_TRUE(spinEventLoopUntil([&] { return !controller->isLoading(); }, 30s));
    }

    // With no request recorded the index is out of range, and value() then gives a default request
    // instead of failing.
    QByteArray lastTarget() const {
        return server.requests().value(server.requestCount() - 1).target;
    }

    ChannelDirectoryView* view() const { return controller->directoryView(); }
    QTableWidget* table() const { return view()->tableView(); }
    QStringList categories() const {
        QStringList titles;
        for (int index = 0; index < view()->categoryPicker()->count(); ++index) {
            titles.append(view()->categoryPicker()->itemText(index));
        }
        return titles;
    }
    // Null when the row has no widget of this class. The tests dereference the result directly, so
    // the row has to exist.
    ChannelDirectoryCellView* cell(int row) const {
        return qobject_cast<ChannelDirectoryCellView*>(table()->cellWidget(row, 0));
    }
    // A hidden bar counts as empty, even if its label still holds an old message.
    QString statusText() const {
        return view()->statusBar()->isHidden() ? QString()
                                               : view()->statusBar()->messageLabel()->text();
    }

    // Declaration order matters from here on: the client's initializer reads the server's origin
    // and configuration, and the controller's takes the client. Destruction runs in reverse, so
    // the controller goes before the client, the server and the list its callback appends to.
    HTTPSTestServer server;
    std::shared_ptr<URLSessionChannelDirectoryClient> client =
        std::make_shared<URLSessionChannelDirectoryClient>(*ChannelURL::parse(server.origin()),
                                                           server.clientConfiguration());
    QList<ChannelURL> added;
    std::unique_ptr<ChannelDirectoryViewController> controller =
        std::make_unique<ChannelDirectoryViewController>(
            client, [this](const ChannelURL& url) { added.append(url); });
    QObject observer;
    int stateNotifications = 0;
};

TEST_F(ChannelDirectoryTest, StartsIdleWithNothingShown) {
    EXPECT_FALSE(controller->page().has_value());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_FALSE(controller->canGoPrevious() || controller->canGoNext() ||
                 controller->canAddChannel());
    EXPECT_TRUE(view()->statusBar()->isHidden());
    EXPECT_TRUE(view()->emptyMessage()->isHidden());
    // Index 0 is the entry for no category; a page's own categories follow it from index 1.
    EXPECT_EQ(categories(), QStringList{u"All categories"_s});
    EXPECT_EQ(view()->searchField()->placeholderText(), u"Name, topic, or creator"_s);
    EXPECT_EQ(table()->verticalHeader()->defaultSectionSize(), 88);
    // Creating and showing the screen must not contact the server; a load waits for an explicit
    // search.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ChannelDirectoryTest, ShowsAPageOfChannels) {
    serve({.channels = 3, .categories = {u"News"_s, u"Arts & Culture"_s}, .next = true});
    controller->search();
    // search() announces the loading state before it returns. The event loop has not turned since,
    // so the loading text and spinner can be checked without racing the reply.
    EXPECT_EQ(stateNotifications, 1);
    EXPECT_EQ(statusText(), u"Loading Channels\u2026"_s);
    EXPECT_TRUE(view()->statusBar()->spinner()->isAnimating());
    ASSERT_TRUE(spinEventLoopUntil([&] { return !controller->isLoading(); }, 30s));

    // The q parameter is sent even when the search is empty, while the category parameter is left
    // out when none is chosen.
    EXPECT_EQ(lastTarget(), "/api/directory?q=");
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(cell(1)->nameLabel()->text(), u"Channel 1"_s);
    EXPECT_EQ(cell(1)->bylineLabel()->text(), u"@owner1 \u00B7 News"_s);
    EXPECT_EQ(cell(1)->summaryLabel()->text(), u"Summary <b>1</b>"_s);
    // text() returns the raw string whatever the format, so the summary check above cannot show
    // how tags are drawn. A QLabel guesses rich text by default; the explicit plain format is what
    // keeps directory text from being read as markup.
    EXPECT_EQ(cell(1)->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(categories(), (QStringList{u"All categories"_s, u"News"_s, u"Arts & Culture"_s}));
    EXPECT_EQ(statusText(), u"Channels loaded."_s);
    EXPECT_TRUE(view()->emptyMessage()->isHidden());
    EXPECT_TRUE(view()->statusBar()->actionButton()->isHidden());
    // One notification for the start and one for the end; filling the table and the pop-up adds
    // none.
    EXPECT_EQ(stateNotifications, 2);
    EXPECT_FALSE(controller->canGoPrevious());
    EXPECT_TRUE(controller->canGoNext());
    EXPECT_FALSE(controller->canAddChannel());
    // The toolbar reads the same flags without knowing this class.
    EXPECT_EQ(controller->property("canGoNext"), true);

    // An entry without a summary shows an empty third line.
    EXPECT_EQ(cell(2)->summaryLabel()->text(), QString());
    EXPECT_TRUE(cell(2)->toolTip().contains(u"Channel 2"_s));
}

TEST_F(ChannelDirectoryTest, SendsTheTrimmedAndCutSearchTextAndTheChosenCategory) {
    serve({.channels = 1, .categories = {u"News"_s, u"Arts & Culture"_s}});
    // Text of nothing but whitespace becomes an empty search, and the field is rewritten to match
    // what was sent.
    view()->searchField()->setText(u"   \t"_s);
    loadAndWait([&] { view()->searchButton()->click(); });
    EXPECT_EQ(lastTarget(), "/api/directory?q=");
    EXPECT_EQ(view()->searchField()->text(), QString());

    // The field holds 152 characters. Trimming first leaves 150, and cutting then gives 120;
    // cutting first would keep the leading space and end at 119, so the expected 120 also fixes
    // the order of the two steps.
    view()->searchField()->setText(u" "_s + QString(150, u'x') + u" "_s);
    loadAndWait([&] { controller->search(); });
    EXPECT_EQ(controller->query(), QString(120, u'x'));
    EXPECT_EQ(view()->searchField()->text(), QString(120, u'x'));
    EXPECT_EQ(lastTarget(), "/api/directory?q=" + QByteArray(120, 'x'));

    // Choosing a category searches at once with the field's text; refilling the pop-up with the
    // new page's categories searches nothing.
    view()->searchField()->setText(u"jazz"_s);
    const qsizetype before = server.requestCount();
    QComboBox* picker = view()->categoryPicker();
    // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the signal is
    // sent by hand below. Index 2 is "Arts & Culture", after "All categories" and "News", and
    // exists because the earlier loads filled the pop-up.
    picker->setCurrentIndex(2);
    loadAndWait([&] { Q_EMIT picker->activated(2); });
    // The ampersand inside the name must travel as %26; unescaped it would end the category value
    // and begin another parameter.
    EXPECT_EQ(lastTarget(), "/api/directory?q=jazz&category=Arts%20%26%20Culture");
    EXPECT_EQ(controller->category(), u"Arts & Culture"_s);
    EXPECT_EQ(picker->currentText(), u"Arts & Culture"_s);
    // The condition never holds, so this simply runs the event loop for 50 ms, giving a stray
    // search caused by refilling the pop-up time to reach the server and spoil the count below.
    spinEventLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(server.requestCount(), before + 1);

    // A page that does not list the searched category: the pop-up offers the page's own.
    serve({.channels = 1, .categories = {u"Science"_s}});
    loadAndWait([&] { controller->search(); });
    EXPECT_EQ(categories(), (QStringList{u"All categories"_s, u"Science"_s}));
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST_F(ChannelDirectoryTest, PagesForwardAndBackByTheLinks) {
    serve([](const QUrlQuery& query) {
        const int page =
            query.hasQueryItem(u"page"_s) ? query.queryItemValue(u"page"_s).toInt() : 1;
        // Two pages, with channels numbered from ten times the page number: page 1 starts at
        // Channel 10 and has just a next link, page 2 starts at Channel 20 and has just a previous
        // link. A search carries no page parameter and so gets page 1.
        return DirectoryPageSpec{.channels = 2,
                                 .firstNumber = page * 10,
                                 .next = page<2, .previous = page> 1,
                                 .pageNumber = page};
    });
    loadAndWait([&] { controller->search(); });
    // The first page has no previous link, so the call must start no load at all.
    controller->previousPage();
    EXPECT_FALSE(controller->isLoading());

    loadAndWait([&] { controller->nextPage(); });
    // The page's link is followed as it was given; the search text is not added to it.
    EXPECT_EQ(lastTarget(), "/api/directory?page=2");
    EXPECT_EQ(controller->lastRequestedLink(), u"/api/directory?page=2"_s);
    EXPECT_EQ(cell(0)->nameLabel()->text(), u"Channel 20"_s);
    EXPECT_TRUE(controller->canGoPrevious());
    EXPECT_FALSE(controller->canGoNext());
    controller->nextPage();
    EXPECT_FALSE(controller->isLoading());

    loadAndWait([&] { controller->previousPage(); });
    EXPECT_EQ(lastTarget(), "/api/directory?page=1");
    EXPECT_EQ(cell(0)->nameLabel()->text(), u"Channel 10"_s);
}

TEST_F(ChannelDirectoryTest, AFailureOffersRetryOfTheSameRequest) {
    serve({.channels = 2, .categories = {u"News"_s}});
    view()->searchField()->setText(u"first"_s);
    loadAndWait([&] { controller->search(); });
    // Selecting a row makes adding possible first, so that the flag being false after the failure
    // shows a real change.
    table()->selectRow(0);
    ASSERT_TRUE(controller->canAddChannel());

    server.route("/api/directory", TestHTTPResponse::withBody(500, "{}"));
    loadAndWait([&] { controller->search(); });
    EXPECT_EQ(statusText(), ChannelDirectoryViewController::failureMessage);
    QPushButton* retry = view()->statusBar()->actionButton();
    EXPECT_FALSE(retry->isHidden());
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_TRUE(retry->toolTip().contains(u"could not be loaded"_s));
    // A failed load clears the rows of the earlier page, but the category pop-up keeps its entries
    // so the user can still choose one.
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(categories(), (QStringList{u"All categories"_s, u"News"_s}));
    EXPECT_FALSE(controller->canGoPrevious() || controller->canGoNext() ||
                 controller->canAddChannel());

    // Retry repeats the last search, whatever the field says now.
    serve({.channels = 1});
    view()->searchField()->setText(u"second"_s);
    loadAndWait([&] { retry->click(); });
    EXPECT_EQ(lastTarget(), "/api/directory?q=first");
    EXPECT_EQ(table()->rowCount(), 1);
}

TEST_F(ChannelDirectoryTest, AnEmptyPageSaysSoAndKeepsTheEmptyMessage) {
    serve({.channels = 0});
    loadAndWait([&] { controller->search(); });
    EXPECT_EQ(statusText(), u"No Channels found."_s);
    EXPECT_FALSE(view()->emptyMessage()->isHidden());
    EXPECT_EQ(view()->emptyMessage()->text(),
              u"No Channels found. Try another search or category."_s);

    // Leaving keeps the page, and with it the empty message, but hides the status; the toolbar
    // hears nothing.
    const int before = stateNotifications;
    // Nothing is loading here, which is why the page survives; the last test covers leaving in the
    // middle of a load.
    controller->deactivateSurface();
    EXPECT_EQ(stateNotifications, before);
    EXPECT_TRUE(view()->statusBar()->isHidden());
    EXPECT_FALSE(view()->emptyMessage()->isHidden());
}

TEST_F(ChannelDirectoryTest, AddsTheSelectedChannelByItsManifestAddress) {
    serve({.channels = 3});
    loadAndWait([&] { controller->search(); });
    // With no row selected this is a no-op and the callback is not run.
    controller->addSelectedChannel();
    EXPECT_TRUE(added.isEmpty());

    const int before = stateNotifications;
    table()->selectRow(2);
    EXPECT_TRUE(controller->canAddChannel());
    // A change of selection also changes what the toolbar may offer, so it sends exactly one
    // notification of its own.
    EXPECT_EQ(stateNotifications, before + 1);
    controller->addSelectedChannel();
    ASSERT_EQ(added.size(), 1);
    // The address handed on is absolute, resolved against the directory server's origin.
    EXPECT_EQ(added.first().absoluteString(),
              server.origin() + u"/published/@owner2/channel-2/manifest.json"_s);

    table()->clearSelection();
    EXPECT_FALSE(controller->canAddChannel());
}

TEST_F(ChannelDirectoryTest, AKeyboardAndScreenReaderUserCanFindAndAddAChannel) {
    serve({.channels = 3});
    EXPECT_EQ(view()->searchField()->accessibleName(), u"Search the directory"_s);
    view()->searchField()->setFocus();
    loadAndWait([&] { QTest::keyClick(view()->searchField(), Qt::Key_Return); });
    ASSERT_EQ(table()->rowCount(), 3);
    // One key press must give one request, not one from the field and another from the button.
    EXPECT_EQ(server.requestCount(), 1);
    // A plain QPushButton outside a dialog reacts to Space but not to Return, so this checks that
    // Return works on the search button as well.
    loadAndWait([&] { QTest::keyClick(view()->searchButton(), Qt::Key_Return); });
    EXPECT_EQ(server.requestCount(), 2);
    ASSERT_EQ(table()->rowCount(), 3);

    // Each row reads as its name, byline and summary; the second has no summary.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(table());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), u"Channels in the directory"_s);
    QAccessibleTableInterface* rows = accessible->tableInterface();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->cellAt(0, 0)->text(QAccessible::Name),
              u"Channel 0, @owner0 \u00B7 News, Summary <b>0</b>"_s);
    // With no summary the name ends after the byline, without a trailing comma.
    EXPECT_EQ(rows->cellAt(2, 0)->text(QAccessible::Name), u"Channel 2, @owner2 \u00B7 News"_s);

    // Return without a selected row adds nothing; on a row it hands that Channel on.
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_Return);
    EXPECT_TRUE(added.isEmpty());
    QTest::keyClick(table(), Qt::Key_Down);
    QTest::keyClick(table(), Qt::Key_Down);
    ASSERT_TRUE(controller->canAddChannel());
    // Which row two Down presses reach depends on the table's current row when it got focus, so
    // the expected address is built from the actual selection. arg() replaces both occurrences of
    // %1 with that number.
    const int selected = table()->selectionModel()->selectedRows().first().row();
    QTest::keyClick(table(), Qt::Key_Return);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().absoluteString(),
              server.origin() + u"/published/@owner%1/channel-%1/manifest.json"_s.arg(selected));
}

// A screen reader asks for the place of every object an event tells of: the views that draw the
// rows stand in their cells, and no question finds a child the table does not know.
TEST_F(ChannelDirectoryTest, EveryObjectAKeyWalkTellsOfHasItsPlaceInTheTree) {
    serve({.channels = 3});
    // Both recorders start before the first load, so what happens while rows are being created is
    // captured too.
    test_support::WarningCatcher warnings;
    test_support::AccessibilityEventRecorder recorder(true);
    loadAndWait([&] { controller->search(); });
    ASSERT_EQ(table()->rowCount(), 3);
    table()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinEventLoopUntil([&] { return table()->hasFocus(); }));
    // Moves both ways and to both ends of the table; pending events are processed after each key
    // so that their accessibility events are recorded before the next move.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home}) {
        QTest::keyClick(table(), key);
        QApplication::processEvents();
    }
    // Loads again while the table has been in use, so the recording also covers old rows being
    // replaced by new ones.
    loadAndWait([&] { controller->search(); });
    // Without any recorded event the loop below would check nothing and pass.
    ASSERT_FALSE(recorder.events().empty());
    for (const test_support::AccessibilityEvent& event : recorder.events()) {
        EXPECT_TRUE(event.placedInParent) << test_support::describe(event);
    }
    for (const QString& warning : warnings.warnings()) {
        EXPECT_FALSE(warning.contains(u"invalid child"_s) || warning.contains(u"Fix my children"_s))
            << warning.toStdString();
    }
    // Inspects the tree as it stands at the end, independently of the events, and reports each
    // misplaced node as its own failure.
    for (const std::string& fault : test_support::misplacedAccessibleNodes(*table())) {
        ADD_FAILURE() << fault;
    }
}

TEST_F(ChannelDirectoryTest, OnlyTheLatestLoadChangesTheScreen) {
    auto scripted = std::make_shared<ScriptedDirectoryClient>();
    // A separate controller on the scripted client; the fixture's own controller and server play
    // no part here.
    ChannelDirectoryViewController screen(scripted, [](const ChannelURL&) {});
    screen.directoryView()->searchField()->setText(u"first"_s);
    screen.search();
    // Waiting for the first call to arrive before searching again fixes the indices: 0 is "first"
    // and 1 is "second".
    ASSERT_TRUE(spinEventLoopUntil([&] { return scripted->calls.size() == 1; }, 5s));
    screen.directoryView()->searchField()->setText(u"second"_s);
    screen.search();
    ASSERT_TRUE(spinEventLoopUntil([&] { return scripted->calls.size() == 2; }, 5s));
    EXPECT_EQ(scripted->calls.at(0)->query, u"first"_s);

    // The newer request is answered first. The late answer carries 5 channels against 2, so a
    // wrongly applied page would show in the row count.
    scripted->answer(1, decoded({.channels = 2}));
    EXPECT_EQ(screen.directoryView()->tableView()->rowCount(), 2);
    // The first answer arrives late and is dropped.
    scripted->answer(0, decoded({.channels = 5}));
    EXPECT_EQ(screen.directoryView()->tableView()->rowCount(), 2);
    EXPECT_EQ(screen.page()->channels.size(), 2);

    // So is one that arrives after the screen was left.
    screen.nextPage();
    screen.search();
    ASSERT_TRUE(spinEventLoopUntil([&] { return scripted->calls.size() == 3; }, 5s));
    // Leaving in the middle of a load ends the loading state at once, although the client has not
    // answered yet.
    screen.deactivateSurface();
    EXPECT_FALSE(screen.isLoading());
    EXPECT_TRUE(screen.directoryView()->statusBar()->isHidden());
    scripted->answer(2, decoded({.channels = 4}));
    // The page of 2 channels shown earlier is gone as well, and the late page of 4 does not take
    // its place.
    EXPECT_FALSE(screen.page().has_value());
    EXPECT_EQ(screen.directoryView()->tableView()->rowCount(), 0);
}

} // namespace
} // namespace orrisweave
