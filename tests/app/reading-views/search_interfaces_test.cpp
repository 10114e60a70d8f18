/*
 * Covers the choice of the channel directory's origin and the search and directory interfaces
 * built on it. The fixture points the directory setting at the local server and registers both
 * interfaces with an add action that only records addresses. Tests then show an interface, wait in
 * the event loop for its page, and check the controller, the state offered to the toolbar or the
 * toolbar's actions. State can be read at once, while change reports come later, so tests note a
 * count before an action and wait for it to grow.
 */
#include "app/reading-views/channel_directory_origin.h"
#include "app/reading-views/channel_directory_view.h"
#include "app/reading-views/channel_directory_view_controller.h"
#include "app/reading-views/search_interfaces.h"
#include "app/reading-views/search_view_controller.h"
#include "app/shell/reader_toolbar_controller.h"
#include "app/shell/reader_toolbar_sources.h"
#include "core/network/search_session.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/app/reading-views/directory_test_pages.h"
#include "tests/support/widgets/content_interface_test_support.h"

#include <QAction>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace test_support;

// A file in the given folder keeps the tests away from the user's own settings.
std::shared_ptr<QSettings> settingsIn(const QTemporaryDir& folder) {
    return std::make_shared<QSettings>(folder.filePath(u"preferences.ini"_s), QSettings::IniFormat);
}

TEST(ChannelDirectoryOrigin, IsTheVariableOrTheSettingWhenItIsAnHTTPSOriginElseTheProductsSite) {
    QTemporaryDir folder;
    const std::shared_ptr<QSettings> settings = settingsIn(folder);
    const QString productSite = u"https://orrisweave.org"_s;
    const QString configured = u"https://configured.example"_s;
    // An unset optional leaves that source out. The variable is tried first, then the setting,
    // then the product's site: an http variable beside a valid https setting gives the setting. A
    // port or a lone final slash is accepted and comes back unchanged, while a path, user name,
    // query or fragment makes the address unusable.
    const struct {
        std::optional<QString> variable;
        std::optional<QString> setting;
        QString origin;
    } cases[] = {
        {std::nullopt, std::nullopt, productSite},
        {std::nullopt, u"https://127.0.0.1:8443"_s, u"https://127.0.0.1:8443"_s},
        {std::nullopt, u"https://directory.example/"_s, u"https://directory.example/"_s},
        {std::nullopt, u"http://directory.example"_s, productSite},
        {std::nullopt, u"https://directory.example/api"_s, productSite},
        {std::nullopt, u"https://user@directory.example"_s, productSite},
        {std::nullopt, u"https://directory.example/#top"_s, productSite},
        {std::nullopt, u"https://directory.example/?q=1"_s, productSite},
        {std::nullopt, u"not an address"_s, productSite},
        {u"https://127.0.0.1:9443"_s, configured, u"https://127.0.0.1:9443"_s},
        {u"http://127.0.0.1:9443"_s, configured, configured},
        {u""_s, std::nullopt, productSite},
    };
    for (const auto& testCase : cases) {
        if (testCase.setting) {
            settings->setValue(channelDirectoryOriginKey, *testCase.setting);
        } else {
            // The settings object is shared by all rows, so a value from the row before would
            // otherwise carry over.
            settings->remove(channelDirectoryOriginKey);
        }
        // Starts empty, so a variable set on the machine running the tests has no effect.
        QProcessEnvironment environment;
        if (testCase.variable) {
            environment.insert(QString(channelDirectoryOriginVariable), *testCase.variable);
        }
        EXPECT_EQ(channelDirectoryOrigin(*settings, environment).absoluteString(), testCase.origin)
            << testCase.variable.value_or(u"none"_s).toStdString() << " "
            << testCase.setting.value_or(u"none"_s).toStdString();
    }
}

class SearchInterfacesTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // Without this the directory would ask the product's site instead of the local server.
        preferences->setValue(channelDirectoryOriginKey, server.origin());
        registerSearchInterfaces(
            registry, preferences, [this](const ChannelURL& url) { added.append(url); },
            server.clientConfiguration());
    }

    // Both interfaces must be registered as needing no presentation, which is why the directory
    // tests can show them with an empty one. They are made without a URL opener.
    std::unique_ptr<ContentInterface> make(const ContentInterfaceKind& kind) {
        const ContentInterfaceRegistration* registration = registry.registration(kind);
        EXPECT_TRUE(registration != nullptr && !registration->needsPresentation);
        return registry.make(kind, {manager.get(), nullptr});
    }

    qsizetype directoryRequests() const {
        qsizetype count = 0;
        for (const RecordedHTTPRequest& request : server.requests()) {
            count += request.path == "/api/directory" ? 1 : 0;
        }
        return count;
    }

    // Declared before the settings because their initialiser uses its path. Members are destroyed
    // in reverse, so the folder also outlasts the fixture's hold on the settings.
    QTemporaryDir preferencesFolder;
    std::shared_ptr<QSettings> preferences = settingsIn(preferencesFolder);
    RecordingInterfaceRegistry registry;
    QList<ChannelURL> added;
};

TEST_F(SearchInterfacesTest, RegistersTheSearchViewKindAndTheDirectoryPage) {
    ASSERT_EQ(registry.registrations.size(), 2u);
    EXPECT_NE(registry.registration(ChannelViewKind::search), nullptr);
    EXPECT_NE(registry.registration(ContentPage::directory), nullptr);
}

TEST_F(SearchInterfacesTest, ShowingASearchViewAttachesItsSession) {
    // Only the second view has a search endpoint; the first is a plain browse view and serves as
    // the contrast below.
    const ManagerManifest manifest{channelA,
                                   QUuid::createUuid(),
                                   u"Alpha"_s,
                                   {{firstView, u"browse"_s, {}}, {secondView, u"search"_s, {}}}};
    serve("/a.json", manifest);
    install("/a.json");
    std::unique_ptr<ContentInterface> interface = make(ChannelViewKind::search);
    auto* controller = qobject_cast<SearchViewController*>(interface->widget());
    ASSERT_NE(controller, nullptr);

    manager->selectChannel(channelA, secondView);
    ContentPresentation presentation;
    // The context follows the manager's selection, so it is read after selectChannel and has to be
    // read again after each change.
    presentation.context = manager->readingContext();
    ASSERT_TRUE(presentation.context.has_value());
    interface->show(presentation);
    ASSERT_NE(controller->session(), nullptr);
    // The controller must show the very session the manager keeps for this context, not one of its
    // own.
    EXPECT_EQ(controller->session(), manager->searchSession(*presentation.context));
    EXPECT_EQ(controller->session()->endpoint(), server.url(manifest.searchPath(secondView)));

    // A view without a search endpoint shows none.
    manager->selectChannel(channelA, firstView);
    presentation.context = manager->readingContext();
    interface->show(presentation);
    // Showing the same interface again has to clear the earlier session, or the search of the
    // other view would stay attached.
    EXPECT_EQ(controller->session(), nullptr);

    interface->deactivateSurface();
    EXPECT_TRUE(controller->isSuspended());
}

TEST_F(SearchInterfacesTest, ShowingTheDirectorySearchesOnlyWithoutAPageOrALoad) {
    server.route("/api/directory", TestHTTPResponse::withBody(200, directoryPage({.channels = 2}))
                                       .withHeader("Content-Type", "application/json"));
    std::unique_ptr<ContentInterface> interface = make(ContentPage::directory);
    auto* controller = qobject_cast<ChannelDirectoryViewController*>(interface->widget());
    ASSERT_NE(controller, nullptr);

    // Left during its first load, the directory searches again when it comes back.
    interface->show({});
    // The load starts inside show, and leaving the interface ends it at once, before a page has
    // arrived.
    EXPECT_TRUE(controller->isLoading());
    interface->deactivateSurface();
    EXPECT_FALSE(controller->isLoading());
    interface->show({});
    ASSERT_TRUE(spinEventLoopUntil([&] { return controller->page().has_value(); }, 30s));
    // The cancelled first request may or may not have reached the server, so the count can be 1 or
    // 2. Only its later growth matters.
    const qsizetype requests = directoryRequests();
    EXPECT_GE(requests, 1);

    // With a page it shows that page again without asking.
    interface->deactivateSurface();
    interface->show({});
    EXPECT_FALSE(controller->isLoading());
    // The condition never holds, so the loop runs for the full 50 ms and gives an unwanted request
    // time to show up.
    spinEventLoopUntil([] { return false; }, 50ms);
    EXPECT_EQ(directoryRequests(), requests);

    // Adding goes to the add action given at registration.
    controller->directoryView()->tableView()->selectRow(1);
    controller->addSelectedChannel();
    ASSERT_EQ(added.size(), 1);
    // Rows and the page's channel numbers both start at 0, so row 1 is channel-1. Its address is
    // on the server's origin.
    EXPECT_EQ(added.first(), server.url(u"/published/@owner1/channel-1/manifest.json"_s));
}

TEST_F(SearchInterfacesTest, TheDirectoryIsTheToolbarsSourceForPagingAndAdding) {
    // Page one holds channels 10 and 11 and leads only forward; page two holds 20 and 21 and leads
    // only back. The numbers show which page a result came from.
    server.route("/api/directory", [](const RecordedHTTPRequest& request) {
        const bool second = request.target.contains("page=2");
        return TestHTTPResponse::withBody(200, directoryPage({.channels = 2,
                                                              .firstNumber = second ? 20 : 10,
                                                              .next = !second,
                                                              .previous = second,
                                                              .pageNumber = second ? 2 : 1}))
            .withHeader("Content-Type", "application/json");
    });
    std::unique_ptr<ContentInterface> interface = make(ContentPage::directory);
    auto* source = dynamic_cast<ReaderToolbarDirectory*>(interface.get());
    ASSERT_NE(source, nullptr);
    auto* controller = qobject_cast<ChannelDirectoryViewController*>(interface->widget());
    int replaced = 0;
    int changes = 0;
    // Setting a second handler must drop this one, so its counter is expected to stay at zero.
    source->setDirectoryStateHandler([&] { ++replaced; });
    source->setDirectoryStateHandler([&] { ++changes; });

    interface->show({});
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return controller->page().has_value() && changes >= 1; }, 30s));
    ReaderDirectoryToolbarState state = source->directoryToolbarState();
    EXPECT_FALSE(state.canGoPrevious);
    EXPECT_TRUE(state.canGoNext);
    // A loaded page alone does not allow adding; a row has to be selected first.
    EXPECT_FALSE(state.canAddChannel);

    // The toolbar hears of the change later, never inside its own call.
    const int paging = changes;
    source->loadAdjacentDirectoryPage(ReaderPageDirection::next);
    // Paging is closed as soon as the load begins, so a second click cannot ask for the next page
    // again while the first request is under way.
    EXPECT_FALSE(source->directoryToolbarState().canGoNext);
    EXPECT_EQ(changes, paging);
    // A report can also announce the start of the load, so the new page is required as well as a
    // higher count.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return controller->page().has_value() && changes > paging; }, 30s));
    state = source->directoryToolbarState();
    EXPECT_TRUE(state.canGoPrevious);
    EXPECT_FALSE(state.canGoNext);

    const int before = changes;
    controller->directoryView()->tableView()->selectRow(0);
    EXPECT_TRUE(source->directoryToolbarState().canAddChannel);
    // The state already shows the selection, while its report is still to come. One selected row
    // must give exactly one report.
    ASSERT_TRUE(spinEventLoopUntil([&] { return changes == before + 1; }, 5s));
    EXPECT_EQ(replaced, 0);
    source->addSelectedDirectoryChannel();
    ASSERT_EQ(added.size(), 1);
    // Row 0 of the second page is channel 20. Channel 10 here would mean the first page was still
    // in the table.
    EXPECT_EQ(added.first(), server.url(u"/published/@owner20/channel-20/manifest.json"_s));
}

TEST_F(SearchInterfacesTest, TheToolbarsDirectoryItemsPageThroughTheDirectory) {
    server.route("/api/directory", [](const RecordedHTTPRequest& request) {
        const bool second = request.target.contains("page=2");
        return TestHTTPResponse::withBody(200, directoryPage({.channels = 2,
                                                              .firstNumber = second ? 20 : 10,
                                                              .next = !second,
                                                              .previous = second,
                                                              .pageNumber = second ? 2 : 1}))
            .withHeader("Content-Type", "application/json");
    });
    QMainWindow window;
    auto* split = new QSplitter;
    split->addWidget(new QWidget);
    split->addWidget(new QWidget);
    window.setCentralWidget(split);
    window.resize(1100, 700);
    SingleInterfaceContent content;
    ReaderToolbarController toolbar(
        &window, split, *manager, [] {}, &content, nullptr, nullptr);
    std::unique_ptr<ContentInterface> interface = make(ContentPage::directory);
    auto* controller = qobject_cast<ChannelDirectoryViewController*>(interface->widget());
    content.make(ContentPage::directory, interface.get());
    // The toolbar is given both the open content page and the matching sidebar selection before
    // its items are looked up.
    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    QAction* previous = toolbar.item(u"directory-previous"_s);
    QAction* next = toolbar.item(u"directory-next"_s);
    ASSERT_TRUE(previous && next);
    // No page has loaded yet, so there is nothing to move on to.
    EXPECT_FALSE(next->isEnabled());

    interface->show({});
    ASSERT_TRUE(spinEventLoopUntil([&] { return next->isEnabled(); }, 30s));
    EXPECT_FALSE(previous->isEnabled());
    next->trigger();
    // Going back is possible only from the second page, so this item becoming enabled shows that
    // the move has completed.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return controller->page().has_value() && previous->isEnabled(); }, 30s));
    EXPECT_FALSE(next->isEnabled());
    // The first channel's name proves that the second page's content arrived, not just its paging
    // flags.
    EXPECT_EQ(controller->page()->channels.first().name, u"Channel 20"_s);
}

} // namespace
} // namespace orrisweave
