/*
 * Renders the search screen and the channel directory with sample content and saves pictures of
 * them, checking little beyond that the content arrived and the files were written. The search
 * picture is fed by a scripted client that the test answers by hand; the directory picture goes
 * through the real client to a local HTTPS server. In both, the content has to arrive before a row
 * is selected and the picture is taken. The samples mix long, missing and markup-like texts, so
 * that awkward cases can be seen.
 */
#include "app/reading-views/channel_directory_view.h"
#include "app/reading-views/channel_directory_view_controller.h"
#include "app/reading-views/search_results_view.h"
#include "app/reading-views/search_view_controller.h"
#include "core/model/notification_center.h"
#include "core/network/search_session.h"
#include "core/network/url_session_channel_directory_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/scripted_search_client.h"
#include "tests/support/widgets/widget_input.h"

#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::spinEventLoopUntil;

// Pictures of the two screens for a person to look at, written to the folder named by
// ORRISWEAVE_SCREENSHOT_DIRECTORY as search.png (and search-detail.png, a row's details) and
// directory.png (and directory-failed.png, a failed load); skipped without it.
class SearchScreenshots : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so the bodies can rely on a folder name
    // that is not empty.
    void SetUp() override {
        folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        if (folder.isEmpty()) {
            GTEST_SKIP() << "ORRISWEAVE_SCREENSHOT_DIRECTORY is not set";
        }
    }

    // The condition waited for is never true, so the event loop runs for the full 200 ms before
    // the widget is grabbed.
    void save(QWidget& widget, const QString& name) const {
        // Let layouts, the overlays' placement and painting settle.
        spinEventLoopUntil([] { return false; }, 200ms);
        EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(name)));
    }

    QString folder;
};

TEST_F(SearchScreenshots, SearchWithResults) {
    auto client = std::make_shared<test_support::ScriptedSearchClient>();
    // The session and the test share the client: the session sends its calls there, and the test
    // answers them by index.
    auto session = std::make_shared<ChannelSearchSession>(
        *ChannelURL::parse(u"https://example.com/channels/c/search"_s), client,
        NotificationCenter::defaultCenter());
    SearchViewController controller;
    controller.resize(900, 480);
    test_support::showAndExpose(&controller);
    controller.attachSession(session);
    session->search(u"lighthouses"_s);
    // The call reaches the client through the event loop, so call 0 must be waited for before it
    // can be answered.
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->calls.size() == 1; }, 5s));
    // The order matters, since rows 1 and 4 are picked by number below. Row 2 has markup in its
    // title, row 3 has no description and row 4 has a long one.
    const struct {
        QString title;
        QString description;
        QString path;
    } hits[] = {
        {u"Lighthouses of the North Coast"_s,
         u"A walking guide to the seven lights between the bay and the point."_s, u"north"_s},
        {u"Keeping the light"_s, u"Letters of the last resident keeper, 1921\u20131958."_s,
         u"keepers"_s},
        {u"Fog signals <b>explained</b>"_s, u"Horns, bells and sirens, and why they stopped."_s,
         u"fog"_s},
        {u"Tide table 2027"_s, QString(), u"tides"_s},
        {u"Solstice walk to the old light"_s,
         u"An evening walk along the cliffs, timed for the longest day of the year, with notes on "
         u"the birds you will hear on the way."_s,
         u"solstice"_s},
    };
    ChannelSearchPage page;
    // An empty description in the table above becomes no value at all, so row 3 reaches the view
    // as a result without a description.
    for (const auto& hit : hits) {
        std::optional<QString> description;
        if (!hit.description.isEmpty()) {
            description = hit.description;
        }
        page.results.append(
            {hit.title, description, *ChannelURL::parse(u"https://example.com/"_s + hit.path)});
    }
    // A continuation tells the session that more can be loaded, which brings "Load More" into the
    // picture.
    page.continuation = u"page-2"_s;
    page.pagesFetched = 1;
    client->answer(0, page);
    controller.resultsView()->tableView()->selectRow(1);
    save(controller, u"search.png"_s);

    // Column 2 holds the Details button that the popover points at. Cells are made for rows on
    // screen, and row 4 ends 5 x 42 = 210 points down the list, well inside a view 480 high.
    controller.showDetails(4, controller.resultsView()->tableView()->cellWidget(4, 2));
    ASSERT_NE(controller.detailPopover(), nullptr);
    save(*controller.detailPopover(), u"search-detail.png"_s);
    // Ends calls still waiting at the client before the controller and the session are destroyed.
    client->interruptPendingCalls();
}

TEST_F(SearchScreenshots, DirectoryWithAPageOfChannels) {
    // Declared first, so it outlives the client and the controller that talk to it.
    test_support::HTTPSTestServer server;
    // The third channel has markup in its name and no summary, the fourth a summary too long for
    // one line, and "next" announces a further page.
    const QByteArray body = R"({"channels":[
        {"id":"6f1c3f0e-8f5a-4a57-9d53-1f5b2e2c0a11","name":"The Coastal Almanac",
         "ownerHandle":"almanac","category":"Nature",
         "summary":"Tides, walks and the lights of the north coast, season by season.",
         "manifestPath":"/published/@almanac/coastal/channel.json"},
        {"id":"6f1c3f0e-8f5a-4a57-9d53-1f5b2e2c0a12","name":"Night Sky Notes",
         "ownerHandle":"stargazer","category":"Science",
         "summary":"What to look for this week, with charts for the northern hemisphere.",
         "manifestPath":"/published/@stargazer/night-sky/channel.json"},
        {"id":"6f1c3f0e-8f5a-4a57-9d53-1f5b2e2c0a13","name":"Kitchen Table <i>Radio</i>",
         "ownerHandle":"ktr","category":"Arts & Culture",
         "manifestPath":"/published/@ktr/radio/channel.json"},
        {"id":"6f1c3f0e-8f5a-4a57-9d53-1f5b2e2c0a14","name":"Field Guide to City Trees",
         "ownerHandle":"arborist","category":"Nature",
         "summary":"Every street tree in the old town, with its story, its leaves and where to find it on a map that grows each month.",
         "manifestPath":"/published/@arborist/trees/channel.json"}],
        "categories":["Arts & Culture","Nature","Science"],
        "next":"/api/directory?page=2"})";
    server.route("/api/directory", test_support::TestHTTPResponse::withBody(200, body).withHeader(
                                       "Content-Type", "application/json"));
    auto client = std::make_shared<URLSessionChannelDirectoryClient>(
        *ChannelURL::parse(server.origin()), server.clientConfiguration());
    // The callback for opening a channel is empty, because this test selects a row but opens none.
    ChannelDirectoryViewController controller(client, [](const ChannelURL&) {});
    controller.resize(820, 560);
    test_support::showAndExpose(&controller);
    controller.directoryView()->searchField()->setText(u"coast"_s);
    controller.search();
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller.page().has_value(); }, 30s));
    controller.directoryView()->tableView()->selectRow(0);
    save(controller, u"directory.png"_s);

    // The same path now answers with a server error, so searching again on the filled screen shows
    // how a failed load looks.
    server.route("/api/directory", test_support::TestHTTPResponse::withBody(503, "{}"));
    controller.search();
    // Waits for loading to end and not for a page, since a failed load brings none.
    ASSERT_TRUE(spinEventLoopUntil([&] { return !controller.isLoading(); }, 30s));
    save(controller, u"directory-failed.png"_s);
}

} // namespace
} // namespace orrisweave
