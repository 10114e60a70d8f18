/*
 * Drives a ReaderToolbarController in a QMainWindow over a working manager, with fakes for the
 * map, directory, article, download and activity sources. Tests install a manifest, select views
 * through the manager and read back the toolbar's items, titles, enabled states and recorded
 * commands. A fake keeps the handler the toolbar gives it and calls it after a state change, so
 * control runs from the fake through the controller to the actions and buttons. Interface fakes
 * must reach the toolbar through content.make before they report a change. Tests of geometry,
 * focus or the native window title show the window first.
 */
#include "app/shell/plain_text.h"
#include "app/shell/reader_line_label.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_toolbar_controller.h"
#include "core/network/search_session.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/support/test_files.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/text_ink.h"
#include "tests/support/widgets/widget_input.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <map>
#include <memory>
#include <vector>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::showAndExpose;

// ---- Fakes of what the interfaces above the shell offer the toolbar ----

class FakeInterface : public ContentInterface {
public:
    QWidget* widget() override { return &widget_; }
    // The toolbar uses only its own side of an interface, so the calls that fill or show the
    // content do nothing here.
    void configure(const ContentServices&) override {}
    void show(const ContentPresentation&) override {}
    void deactivateSurface() override {}

private:
    QWidget widget_;
};

// Hands out a state chosen by the test and records what the toolbar asks for: the page directions
// in order and the number of adds.
class FakeDirectory final : public FakeInterface, public ReaderToolbarDirectory {
public:
    ReaderDirectoryToolbarState directoryToolbarState() const override { return state; }
    void loadAdjacentDirectoryPage(ReaderPageDirection direction) override {
        pages.push_back(direction);
    }
    void addSelectedDirectoryChannel() override { ++adds; }
    void setDirectoryStateHandler(std::function<void()> handler) override {
        changed = std::move(handler);
    }
    // The state is stored before the handler runs, because the handler carries no values and the
    // toolbar has to read them back through directoryToolbarState. Calling this before a handler
    // is set throws std::bad_function_call, as an empty std::function is not tested for.
    void setState(ReaderDirectoryToolbarState next) {
        state = next;
        changed();
    }

    ReaderDirectoryToolbarState state;
    std::vector<ReaderPageDirection> pages;
    int adds = 0;
    std::function<void()> changed;
};

class FakeMap final : public FakeInterface, public ReaderToolbarMap {
public:
    ReaderMapToolbarState mapToolbarState() const override { return state; }
    void performMapCommand(ReaderMapCommand command) override { commands.push_back(command); }
    // Records the request with its anchor and changes the flag, but raises no stateChanged. A test
    // that wants the toolbar to read the flag after requestPanel sends the state again with
    // setState.
    void setPinsPanelShown(bool shown, QWidget* anchor) override {
        panelRequests.push_back({shown, anchor});
        state.pinsPanelShown = shown;
    }
    void setMapToolbarHandler(std::function<void(ReaderMapToolbarEvent)> handler) override {
        handler_ = std::move(handler);
    }
    void setState(ReaderMapToolbarState next) {
        state = next;
        handler_(ReaderMapToolbarEvent::stateChanged);
    }
    // Plays the map asking for its own panel. While the map is shown the toolbar answers through
    // setPinsPanelShown, with its Pins button as the anchor.
    void requestPanel() { handler_(ReaderMapToolbarEvent::panelRequested); }

    ReaderMapToolbarState state;
    std::vector<ReaderMapCommand> commands;
    std::vector<std::pair<bool, QWidget*>> panelRequests;

private:
    std::function<void(ReaderMapToolbarEvent)> handler_;
};

// Stands for a reader with or without a selected article and keeps the text size steps in the
// order they were asked for, so a test can compare the whole list.
class FakeArticleReader final : public FakeInterface, public ReaderToolbarArticleText {
public:
    bool hasSelectedArticle() const override { return selected; }
    void changeArticleTextSize(ReaderTextSizeStep step) override { steps.push_back(step); }
    void setArticleSelectionHandler(std::function<void()> handler) override {
        changed = std::move(handler);
    }
    // The flag changes before the handler is called, since the toolbar asks hasSelectedArticle
    // again from inside it.
    void select(bool article) {
        selected = article;
        changed();
    }

    bool selected = false;
    std::vector<ReaderTextSizeStep> steps;
    std::function<void()> changed;
};

class FakeContent final : public ReaderToolbarContent {
public:
    // Returns null for a kind that was not made, which is how the views without a fake look to the
    // toolbar. Their items must then stay usable without an interface behind them or be disabled.
    ContentInterface* madeInterface(const ContentInterfaceKind& kind) const override {
        const auto found = made.find(kind);
        return found == made.end() ? nullptr : found->second;
    }
    // The entry is in the map before the signal goes out, because a listener answers it by calling
    // madeInterface. A second call for the same kind replaces the pointer. The caller keeps
    // ownership and the fake must live as long as the toolbar may use it.
    void make(const ContentInterfaceKind& kind, ContentInterface* interface) {
        made[kind] = interface;
        Q_EMIT interfacesChanged();
    }

    std::map<ContentInterfaceKind, ContentInterface*> made;
};

class FakeDownloads final : public ReaderToolbarDownloads {
public:
    int activeTransferCount() const override { return count; }
    int unseenFailureCount() const override { return failures; }
    // Clears the failures without calling the changed handler, so the toolbar has to refresh its
    // button by itself after it marks the transfers as seen.
    void markTransfersSeen() override { failures = 0; }
    void setTransfersChangedHandler(std::function<void()> handler) override {
        changed = std::move(handler);
    }
    void setCount(int next) {
        count = next;
        changed();
    }
    // Failures are counted apart from active transfers: with a count of 1, one call here makes the
    // button say "1 active, 1 failed".
    void fail() {
        ++failures;
        changed();
    }

    int count = 0;
    int failures = 0;
    std::function<void()> changed;
};

class FakeActivity final : public ReaderToolbarDownloadActivity {
public:
    ReaderDownloadActivityVisibility activityVisibility() const override { return visibility; }
    // Flips only the popup flag and leaves the rest of the visibility alone. The handler runs
    // before this returns, so a test can read the button's checked state right after a click.
    void toggleActivity(QWidget* anchor) override {
        anchors.push_back(anchor);
        visibility.popupShown = !visibility.popupShown;
        changed();
    }
    // Records how much was to be closed and clears the popup flag. Unlike toggleActivity it does
    // not call the changed handler.
    void closeActivity(ReaderActivityClosing closing) override {
        closings.push_back(closing);
        visibility.popupShown = false;
    }
    void setVisibilityChangedHandler(std::function<void()> handler) override {
        changed = std::move(handler);
    }
    void setVisibility(ReaderDownloadActivityVisibility next) {
        visibility = next;
        changed();
    }

    ReaderDownloadActivityVisibility visibility;
    std::vector<QWidget*> anchors;
    std::vector<ReaderActivityClosing> closings;
    std::function<void()> changed;
};

// ---- The Channel with a view of every kind ----

const QUuid everythingID{u"c0000000-0000-4000-8000-000000000009"_s};
// These ids have to match the views in the fixture that everythingManifest reads. Only
// unsupportedView and nestedPlacement below are added by that function itself.
const QUuid browseView{u"d0000000-0000-4000-8000-000000000041"_s};
const QUuid bookmarksView{u"d0000000-0000-4000-8000-000000000042"_s};
const QUuid downloadsView{u"d0000000-0000-4000-8000-000000000043"_s};
const QUuid eventsView{u"d0000000-0000-4000-8000-000000000044"_s};
const QUuid publicationView{u"d0000000-0000-4000-8000-000000000045"_s};
const QUuid mapView{u"d0000000-0000-4000-8000-000000000046"_s};
const QUuid searchView{u"d0000000-0000-4000-8000-000000000047"_s};
const QUuid contentPageView{u"d0000000-0000-4000-8000-000000000048"_s};
const QUuid unsupportedView{u"d0000000-0000-4000-8000-000000000049"_s};
// A placement id, not a collection id: descendIntoCollection takes the placement that leads to a
// collection. This one leads from the bookmarks' start collection to the collection named "Pinned
// places".
const QUuid nestedPlacement{u"90000000-0000-4000-8000-000000000060"_s};

// The collection summaries the title tests look at, by collection id.
const std::map<QString, QString> collectionSummaries{
    {u"e0000000-0000-4000-8000-000000000041"_s, u"Content for the Browse interface."_s},
    {u"e0000000-0000-4000-8000-000000000042"_s, u"Content for the Bookmarks interface"_s},
    {u"e0000000-0000-4000-8000-000000000043"_s, u"Content for the Downloads interface. "_s},
    {u"e0000000-0000-4000-8000-000000000044"_s, u"Content for the Events 3 interface."_s},
    {u"e0000000-0000-4000-8000-000000000045"_s, u"content for the Publication interface."_s},
    {u"e0000000-0000-4000-8000-000000000046"_s, u"A map of the harbour."_s},
};

// The fixture with every view kind, renamed, with summaries, the bookmarks' start collection
// renamed and a view of a kind this reader does not know.
QByteArray
everythingManifest(const QString& name = u"Field Notes"_s,
                   const QString& summary = u"  Tides and walks.\n\n   Every week, \tby hand. "_s) {
    QFile file(test_support::sourceTreePath(
        QStringLiteral("tests/fixtures/manifests/valid/v9-everything.json")));
    // This is an EXPECT because a fatal ASSERT can stand only in a function that returns void, and
    // this one returns the manifest.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject channel = root.value(u"channel"_s).toObject();
    channel.insert(u"name"_s, name);
    channel.insert(u"summary"_s, summary);
    // QJsonObject and QJsonArray have value semantics, so a changed copy has no effect until it is
    // put back into its parent. The same holds for the collections, placements, pages and views
    // below.
    root.insert(u"channel"_s, channel);
    QJsonArray collections;
    for (const QJsonValue value : root.value(u"collections"_s).toArray()) {
        QJsonObject collection = value.toObject();
        const QString id = collection.value(u"id"_s).toString();
        // The iterator hides the parameter of the same name inside this statement. The Channel's
        // own summary has been stored above by then, and a collection without an entry in the
        // table keeps what the fixture gives it.
        if (const auto summary = collectionSummaries.find(id);
            summary != collectionSummaries.end()) {
            collection.insert(u"summary"_s, summary->second);
        }
        if (id == u"e0000000-0000-4000-8000-000000000042"_s) {
            collection.insert(u"name"_s, u"Saved things"_s);
            // The bookmarks hold a collection of their own, one level deeper.
            QJsonArray placements = collection.value(u"placements"_s).toArray();
            // Appended after the existing placements, so these keep their order. It gives the
            // Bookmarks view a path two collections long, which the title test needs to tell the
            // start collection from a deeper one.
            placements.append(
                QJsonObject{{u"id"_s, test_support::uuidText(nestedPlacement)},
                            {u"kind"_s, u"collection"_s},
                            {u"collectionId"_s, u"e0000000-0000-4000-8000-000000000046"_s}});
            collection.insert(u"placements"_s, placements);
        }
        // The new name differs from the name of the Map view, "Places", so a title shows whether
        // it came from the view or from the collection.
        if (id == u"e0000000-0000-4000-8000-000000000046"_s) {
            collection.insert(u"name"_s, u"Pinned places"_s);
        }
        collections.append(collection);
    }
    root.insert(u"collections"_s, collections);
    QJsonArray views;
    for (const QJsonValue value : root.value(u"views"_s).toArray()) {
        QJsonObject view = value.toObject();
        if (view.value(u"kind"_s).toString() == u"contentPage"_s) {
            // A Content Page lives on the manifest's own origin.
            QJsonObject page = view.value(u"content"_s).toObject();
            page.insert(u"href"_s, u"/about.html"_s);
            view.insert(u"content"_s, page);
        }
        views.append(view);
    }
    // Stands last, after the views the reader knows. A default QJsonValue is null, so these keys
    // are present with a null value and not left out.
    views.append(QJsonObject{{u"id"_s, test_support::uuidText(unsupportedView)},
                             {u"name"_s, u"Hologram"_s},
                             {u"kind"_s, u"hologram"_s},
                             {u"startCollectionId"_s, QJsonValue()},
                             {u"downloadFields"_s, QJsonValue()},
                             {u"eventFields"_s, QJsonValue()},
                             {u"search"_s, QJsonValue()}});
    root.insert(u"views"_s, views);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A reader window (a sidebar and a content pane in a split view) with a toolbar over a real
// manager, whose library lives in a temporary folder, and fakes of the interfaces' sources.
class ReaderToolbarTest : public test_support::ManagerTest {
protected:
    // The order matters: the base class provides the manager that makeToolbar dereferences, and
    // the split view is filled and placed in the window before the toolbar is built over both. The
    // window takes ownership of the split view, and the split view of its two panes.
    void SetUp() override {
        ManagerTest::SetUp();
        window = std::make_unique<QMainWindow>();
        split = new QSplitter;
        sidebar = new QWidget;
        split->addWidget(sidebar);
        split->addWidget(new QWidget);
        window->setCentralWidget(split);
        window->resize(1100, 700);
        // The two widths add up to the window's 1100 pixels. QSplitter shares out any difference,
        // such as the width of its handle, in proportion to them.
        split->setSizes({260, 840});
        makeToolbar();
    }

    // The reverse of SetUp. The toolbar was given plain pointers to the window and the split view
    // and a reference to the manager, so it goes first, then the window, and the manager's fixture
    // last.
    void TearDown() override {
        toolbar.reset();
        window.reset();
        ManagerTest::TearDown();
    }

    // The old toolbar is destroyed before the new one is built. Assigning alone would construct
    // the second while the first still stands, and both would share the window and the single
    // handler slot of each fake. An empty addChannel is allowed and leaves the Add Channel item
    // disabled.
    void makeToolbar(std::function<void()> addChannel = [] {}) {
        toolbar.reset();
        toolbar = std::make_unique<ReaderToolbarController>(
            window.get(), split, *manager, std::move(addChannel), &content, &downloads, &activity);
    }

    // Serves the manifest at a fixed path and installs it from there. A failed ASSERT ends only
    // this helper, not the test that called it.
    void installEverything(const QByteArray& manifest = everythingManifest()) {
        test_support::TestHTTPResponse response =
            test_support::TestHTTPResponse::withBody(200, manifest);
        response.withHeader("Content-Type", test_support::managerContentType.toUtf8());
        server.route("/everything.json", response);
        const ChannelInstallationResult result = install("/everything.json");
        ASSERT_TRUE(manager->isChannelInstalled(everythingID));
        // The result is not looked at. What the tests rely on is that the Channel is installed,
        // which the line above has checked.
        static_cast<void>(result);
    }

    void selectView(const QUuid& view) { manager->selectChannel(everythingID, view); }

    // Shows the Channel's Home with that name and summary: installed the first time, refreshed
    // from the changed manifest afterwards.
    void showHomeOf(const QString& name, const QString& summary) {
        // The branch lets a test run many names through one window: the first call installs the
        // Channel, and the later ones change what the server sends at the same path and refresh.
        if (!manager->isChannelInstalled(everythingID)) {
            installEverything(everythingManifest(name, summary));
        } else {
            test_support::TestHTTPResponse response =
                test_support::TestHTTPResponse::withBody(200, everythingManifest(name, summary));
            response.withHeader("Content-Type", test_support::managerContentType.toUtf8());
            server.route("/everything.json", response);
            // Waits for the refresh, up to 30 seconds, so that Home is selected with the new name
            // and summary in place.
            test_support::runTask(manager->refreshChannelInForeground(everythingID),
                                  std::chrono::seconds(30));
        }
        manager->selectChannel(everythingID, std::nullopt);
        ASSERT_EQ(toolbar->titleLabel()->text(), name);
    }

    // Gives the custom widget of an item that has one, otherwise the QToolButton that QToolBar
    // made for the action. The result is null when the toolbar has no such item, so callers that
    // use the widget check it first.
    QWidget* itemWidget(const QString& identifier) const {
        QAction* action = toolbar->item(identifier);
        return action ? toolbar->toolbar()->widgetForAction(action) : nullptr;
    }

    // Members are destroyed in reverse order. The fakes and the window stand before the toolbar,
    // which holds pointers to them, so it would go first even without TearDown.
    FakeContent content;
    FakeDownloads downloads;
    FakeActivity activity;
    std::unique_ptr<QMainWindow> window;
    // The window owns the split view and the sidebar through Qt's parent tree. Both pointers
    // dangle once the window is reset.
    QSplitter* split = nullptr;
    QWidget* sidebar = nullptr;
    std::unique_ptr<ReaderToolbarController> toolbar;
};

// Runs the layout requests a change of text or font posted, and those they post in turn.
void settleLayouts() {
    // A layout handled in one pass can post a request to its parent, which needs another pass. The
    // fixed number of passes keeps a layout that never comes to rest from hanging the test.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// The items of a Channel selection in toolbar order. What a kind of view adds comes after the
// flexible space, so the cases append to this list. Welcome and the directory list theirs in full,
// as they have no Back and Forward.
const QStringList baseItems{u"reader-toggle-sidebar"_s,    u"reader-add-channel"_s,
                            u"reader-sidebar-separator"_s, u"reader-back"_s,
                            u"reader-forward"_s,           u"reader-flexible-space"_s};

// The cases run on one toolbar in sequence, so each also checks that the previous selection's own
// items are gone. The last one goes from the map, with three items of its own, back to the four of
// the welcome page.
TEST_F(ReaderToolbarTest, TheItemsFollowTheSelectionAndTheKindOfTheShownView) {
    installEverything();
    struct Case {
        const char* name;
        std::function<void()> select;
        QStringList items;
    };
    // The inner function copies the id because it runs long after this call has returned. The
    // title test below uses the same helper.
    const auto view = [this](QUuid id) { return [this, id] { selectView(id); }; };
    const std::vector<Case> cases{
        {"welcome",
         [this] { manager->setSidebarSelection(ChannelSidebarSelection::welcome()); },
         {u"reader-toggle-sidebar"_s, u"reader-add-channel"_s, u"reader-sidebar-separator"_s,
          u"reader-flexible-space"_s}},
        {"directory",
         [this] { manager->setSidebarSelection(ChannelSidebarSelection::directory()); },
         {u"reader-toggle-sidebar"_s, u"reader-add-channel"_s, u"reader-sidebar-separator"_s,
          u"directory-previous"_s, u"directory-next"_s, u"reader-flexible-space"_s,
          u"directory-add"_s}},
        {"home", [this] { manager->selectChannel(everythingID, std::nullopt); }, baseItems},
        {"browse", view(browseView), baseItems},
        {"bookmarks", view(bookmarksView), baseItems},
        {"events", view(eventsView), baseItems},
        {"unsupported", view(unsupportedView), baseItems},
        {"downloads", view(downloadsView), baseItems + QStringList{u"reader-downloads"_s}},
        {"search", view(searchView), baseItems + QStringList{u"reader-search"_s}},
        {"publication", view(publicationView),
         baseItems + QStringList{u"reader-publication-decrease-text"_s,
                                 u"reader-publication-increase-text"_s}},
        {"contentPage", view(contentPageView),
         baseItems + QStringList{u"reader-publication-decrease-text"_s,
                                 u"reader-publication-increase-text"_s}},
        {"map", view(mapView),
         baseItems + QStringList{u"map-show-all"_s, u"map-reset-view"_s, u"map-pins"_s}},
        {"welcome again",
         [this] { manager->setSidebarSelection(ChannelSidebarSelection::welcome()); },
         {u"reader-toggle-sidebar"_s, u"reader-add-channel"_s, u"reader-sidebar-separator"_s,
          u"reader-flexible-space"_s}},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        step.select();
        EXPECT_EQ(toolbar->itemIdentifiers(), step.items);
        EXPECT_EQ(toolbar->defaultItemIdentifiers(), step.items);
        // The title block stands right before the flexible space.
        const QList<QAction*> actions = toolbar->toolbar()->actions();
        // indexOf gives -1 for a missing space, and 0 would leave no action before it. Only a
        // value above 0 makes space - 1 a valid index.
        const qsizetype space = actions.indexOf(toolbar->item(u"reader-flexible-space"_s));
        ASSERT_GT(space, 0);
        EXPECT_EQ(toolbar->toolbar()->widgetForAction(actions.at(space - 1))->objectName(),
                  u"reader-window-titles"_s);
    }
    // The expected lists are built from baseItems, so this pins its length apart from them.
    EXPECT_EQ(baseItems.size(), 6);
}

TEST_F(ReaderToolbarTest, TheToolbarIsFixedIconOnlyAndNamedAfresh) {
    QToolBar* bar = toolbar->toolbar();
    EXPECT_FALSE(bar->isMovable());
    EXPECT_FALSE(bar->isFloatable());
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(bar->contextMenuPolicy(), Qt::PreventContextMenu);
    // QMainWindow tells toolbars apart by object name when it saves and restores its state. With a
    // fresh name, state saved for one toolbar is not applied to the next.
    EXPECT_TRUE(bar->objectName().startsWith(u"ReaderToolbar-"_s));
    const QString first = bar->objectName();
    // The second toolbar replaces the first on the same window. Its name must differ, and the
    // single QToolBar found below shows that the old one has left the window.
    makeToolbar();
    EXPECT_NE(toolbar->toolbar()->objectName(), first);
    EXPECT_EQ(window->findChildren<QToolBar*>().size(), 1);

    EXPECT_EQ(toolbar->makeToolbarItem(u"reader-unknown"_s), nullptr);
    // The allowed list names this identifier twice, so it cannot be treated as a set of distinct
    // names.
    EXPECT_EQ(allowedToolbarItemIdentifiers().count(u"reader-publication-decrease-text"_s), 2);
    // Holds when the flexible space is missing from the list or stands in it exactly once. Two or
    // more would fail.
    EXPECT_FALSE(allowedToolbarItemIdentifiers().contains(u"reader-flexible-space"_s) &&
                 allowedToolbarItemIdentifiers().count(u"reader-flexible-space"_s) != 1);
}

// The Home case traces the white space rule: the leading blanks go, and the blank line and the
// blank with its tab each become one space. The Downloads summary ends in a blank and so is no
// exact placeholder. It is shown, but without that blank, which means the placeholder test sees
// the text before it is collapsed.
TEST_F(ReaderToolbarTest, TitlesAndSubtitlesFollowTheSelection) {
    installEverything();
    struct Case {
        const char* name;
        std::function<void()> select;
        QString title;
        QString subtitle;
    };
    const auto view = [this](QUuid id) { return [this, id] { selectView(id); }; };
    const std::vector<Case> cases{
        {"welcome", [this] { manager->setSidebarSelection(ChannelSidebarSelection::welcome()); },
         u"Welcome"_s, u""_s},
        {"directory",
         [this] { manager->setSidebarSelection(ChannelSidebarSelection::directory()); },
         u"Browse Channels"_s, u""_s},
        {"home", [this] { manager->selectChannel(everythingID, std::nullopt); }, u"Field Notes"_s,
         u"Tides and walks. Every week, by hand."_s},
        // Placeholder summaries are never shown; near misses are.
        {"browse", view(browseView), u"Shelf"_s, u""_s},
        {"events", view(eventsView), u"Events"_s, u""_s},
        {"downloads", view(downloadsView), u"Files"_s, u"Content for the Downloads interface."_s},
        {"publication", view(publicationView), u"Posts"_s,
         u"content for the Publication interface."_s},
        // A Map view has no collection path: its name and no subtitle.
        {"map", view(mapView), u"Places"_s, u""_s},
        // The Bookmarks view at its start collection shows its own name.
        {"bookmarks", view(bookmarksView), u"Favourites"_s,
         u"Content for the Bookmarks interface"_s},
        // A view without a collection path shows its name.
        {"search", view(searchView), u"Search"_s, u""_s},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        step.select();
        EXPECT_EQ(toolbar->titleLabel()->text(), step.title);
        EXPECT_EQ(window->windowTitle(), step.title);
        EXPECT_EQ(toolbar->subtitleLabel()->text(), step.subtitle);
        // The names come from a manifest. With QLabel's automatic format, a name that looks like
        // markup would be drawn as rich text.
        EXPECT_EQ(toolbar->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(toolbar->subtitleLabel()->textFormat(), Qt::PlainText);
    }
}

// Showing a view again tells assistive tools of no text: the toolbar's titles, tips and
// names are the same, and a screen reader would otherwise hear of each, even hidden ones.
TEST_F(ReaderToolbarTest, ShowingAViewAgainReportsNoText) {
    installEverything();
    for (const QUuid& shown : {browseView, downloadsView, searchView}) {
        SCOPED_TRACE(shown.toString().toStdString());
        selectView(shown);
        // The recorder starts after the first selection, whose texts do change. What it holds is
        // due to the second selection of the same view alone.
        test_support::AccessibilityEventRecorder recorder;
        selectView(shown);
        for (const QAccessible::Event type :
             {QAccessible::NameChanged, QAccessible::DescriptionChanged}) {
            // Each event is reported with its description, so a failure tells which text was
            // announced and not just how many.
            for (const test_support::AccessibilityEvent& event : recorder.eventsOf(type)) {
                ADD_FAILURE() << test_support::describe(event);
            }
        }
    }
}

TEST_F(ReaderToolbarTest, ALongTitleIsOneElidedLineThatNeverLeavesTheToolbar) {
    // One name tries three things at once: line breaks, a length of 1390 characters, and "[*]",
    // which Qt reads in a window title as the place of the modified mark.
    QStringList lines;
    for (int line = 1; line <= 40; ++line) {
        lines.append(u"Line %1 of a name [*] that goes on"_s.arg(line));
    }
    const QString name = lines.join(u'\n');
    const QString summary = QString(u"A summary wider than any window. "_s).repeated(60);
    window->resize(900, 700);
    ASSERT_TRUE(showAndExpose(window.get()));
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    QToolBar* bar = toolbar->toolbar();
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return bar->height() > 0; }));
    // The height under the short Welcome title is the measure for every later step. It is taken
    // only once the bar has been laid out, since an earlier value could be 0.
    const int plainHeight = bar->height();
    installEverything(everythingManifest(name, summary));
    QWidget* titles = bar->findChild<QWidget*>(u"reader-window-titles"_s);
    ASSERT_NE(titles, nullptr);
    // This is the object name of the button QToolBar shows when its contents do not fit. Seeing it
    // would mean that the title had pushed items out of the bar. The pointer may be null, which
    // the check below allows for.
    auto* extension = bar->findChild<QWidget*>(u"qt_toolbar_ext_button"_s);

    struct Case {
        const char* name;
        std::function<void()> select;
        QString title;
    };
    const std::vector<Case> cases{
        {"home", [this] { manager->selectChannel(everythingID, std::nullopt); }, name},
        {"browse", [this] { selectView(browseView); }, u"Shelf"_s},
        {"home again", [this] { manager->selectChannel(everythingID, std::nullopt); }, name},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        step.select();
        EXPECT_TRUE(test_support::spinEventLoopUntil([&] { return titles->isVisible(); }));
        // The new text is laid out from the event loop, so the height may be off for a moment. It
        // has to come back to the plain height, not merely stay near it.
        EXPECT_TRUE(test_support::spinEventLoopUntil([&] { return bar->height() == plainHeight; }))
            << bar->height() << " against " << plainHeight;
        EXPECT_TRUE(extension == nullptr || !extension->isVisible());
        EXPECT_LE(titles->geometry().right(), bar->contentsRect().right());
        QLabel* title = toolbar->titleLabel();
        // The label draws a shortened line, but its text, tool tip and accessible description keep
        // the whole name, so nothing is lost to the reader.
        EXPECT_EQ(title->text(), step.title);
        EXPECT_EQ(title->toolTip(), plainToolTip(step.title));
        EXPECT_EQ(title->accessibleDescription(), step.title);
        // Two pixels of allowance over one line of the font. A second line would go well past
        // that.
        EXPECT_LE(title->height(), title->fontMetrics().height() + 2);
        // The window title is one line of the name as written, "[*]" included.
        const QString line = QString(step.title).replace(u'\n', u' ');
        // The window handle holds the title the platform gets, after Qt has dealt with "[*]",
        // while windowTitle returns it as set. Of the 1390 characters, 255 remain with an ellipsis
        // as the 256th. "Shelf" is short enough to stay whole.
        EXPECT_EQ(window->windowHandle()->title(),
                  line.size() > 256 ? line.first(255) + u'\u2026' : line);
    }
    // The last case left Home selected, so the subtitle is the long summary. It was repeated with
    // a blank at its end, hence the trimmed text in the comparisons.
    QLabel* subtitle = toolbar->subtitleLabel();
    EXPECT_TRUE(subtitle->isVisible());
    EXPECT_EQ(subtitle->toolTip(), plainToolTip(summary.trimmed()));
    EXPECT_EQ(subtitle->accessibleDescription(), summary.trimmed());
    EXPECT_LE(subtitle->height(), subtitle->fontMetrics().height() + 2);
    // text returns the full summary however narrow the label is. Only visibleText tells what is
    // drawn at a given width, and thus whether the line was shortened.
    auto* line = qobject_cast<ReaderLineLabel*>(subtitle);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->visibleText(subtitle->contentsRect().width()).endsWith(u'\u2026'));
}

TEST_F(ReaderToolbarTest, TheToolbarKeepsItsHeightForEveryTitleWithOrWithoutASubtitle) {
    // Latin, a script the window's font lacks (its fallback has taller lines), and Arabic.
    const QString thai =
        u"\u0e17\u0e48\u0e32\u0e40\u0e23\u0e37\u0e2d\u0e40\u0e2b\u0e19\u0e37\u0e2d"_s;
    const QString arabic = u"\u0645\u0631\u0633\u0649 \u0627\u0644\u0634\u0645\u0627\u0644"_s;
    struct Case {
        const char* name;
        QString title;
        QString summary;
    };
    const std::vector<Case> cases{
        {"latin with a subtitle", u"Field Notes"_s, u"Tides and walks."_s},
        {"latin alone", u"Field Notes"_s, u""_s},
        {"thai with a subtitle", thai, thai},
        {"thai alone", thai, u""_s},
        {"arabic with a subtitle", arabic, u"Tides and walks."_s},
    };
    window->resize(900, 700);
    ASSERT_TRUE(showAndExpose(window.get()));
    QToolBar* bar = toolbar->toolbar();
    // The body text sizes of a desktop: the tests' own and a larger one.
    for (const int size : {13, 18}) {
        SCOPED_TRACE(size);
        QFont font = window->font();
        // Set on the window so that it passes down to the toolbar's labels, as a size chosen for
        // the whole desktop would.
        font.setPixelSize(size);
        window->setFont(font);
        manager->setSidebarSelection(ChannelSidebarSelection::welcome());
        // The measures below count only for the new size. Without this wait, the plain height
        // could still be that of the old font and each case would be compared with the wrong
        // number.
        ASSERT_TRUE(test_support::spinEventLoopUntil(
            [&] { return toolbar->titleLabel()->fontInfo().pixelSize() == size; }));
        settleLayouts();
        const int plainHeight = bar->height();
        // The height of the bar alone would miss a shift of the content below it, so the place of
        // the central widget is compared as well.
        const QRect plainContent = window->centralWidget()->geometry();
        for (const Case& step : cases) {
            SCOPED_TRACE(step.name);
            showHomeOf(step.title, step.summary);
            // An empty summary hides the subtitle's label instead of leaving a blank line. The
            // cases without one thus test a single line at the height of two.
            ASSERT_EQ(toolbar->subtitleLabel()->isHidden(), step.summary.isEmpty());
            settleLayouts();
            EXPECT_EQ(bar->height(), plainHeight);
            EXPECT_EQ(window->centralWidget()->geometry(), plainContent);
            // Both lines are whole inside the toolbar.
            for (QLabel* label : {toolbar->titleLabel(), toolbar->subtitleLabel()}) {
                if (label->isVisible()) {
                    EXPECT_GE(label->height(), label->fontMetrics().height());
                    // A label's position is relative to its parent, which need not be the bar. Its
                    // corner is mapped first, so that both rectangles use the bar's coordinates.
                    EXPECT_TRUE(bar->rect().contains(
                        QRect(label->mapTo(bar, QPoint(0, 0)), label->size())));
                }
            }
        }
    }
}

TEST_F(ReaderToolbarTest, TheSubtitleStandsAtTheEdgeTheTitleStartsAt) {
    // Long titles over short subtitles, so where a subtitle stands shows within its label.
    const QString arabicTitle =
        u"\u0645\u0631\u0633\u0649 \u0627\u0644\u0634\u0645\u0627\u0644 "_s.repeated(3);
    const QString arabicSubtitle = u"\u0627\u0644\u0634\u0645\u0627\u0644"_s;
    const QString englishTitle = u"Field Notes of the Northern Harbour"_s;
    const QString englishSubtitle = u"Tides."_s;
    struct Case {
        const char* name;
        QString title;
        QString summary;
        bool fromTheRight;
    };
    // The edge follows the direction of the title, not that of the subtitle. An English subtitle
    // under an Arabic title therefore stands on the right, and an Arabic one under an English
    // title on the left.
    const std::vector<Case> cases{
        {"english under arabic", arabicTitle, englishSubtitle, true},
        {"arabic under english", englishTitle, arabicSubtitle, false},
        {"arabic under arabic", arabicTitle, arabicSubtitle, true},
        {"english under english", englishTitle, englishSubtitle, false},
    };
    window->resize(900, 700);
    ASSERT_TRUE(showAndExpose(window.get()));
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        showHomeOf(step.title, step.summary);
        QLabel* title = toolbar->titleLabel();
        QLabel* subtitle = toolbar->subtitleLabel();
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return subtitle->isVisible(); }));
        settleLayouts();
        // The subtitle is the shorter line, so where it stands shows in its own label.
        const test_support::TextInk titleInk(*title);
        const test_support::TextInk subtitleInk(*subtitle);
        ASSERT_GE(subtitleInk.firstColumn(), 0);
        // More than 40 pixels of the label must stay free. A subtitle that filled its label would
        // touch both edges, and the comparison would then pass whichever way it was aligned.
        ASSERT_LT(subtitleInk.lastColumn() - subtitleInk.firstColumn(), subtitle->width() - 40);
        // The ink columns count from the left of each label, so both are mapped to the window
        // before they are compared. A line that starts on the right has its starting edge at its
        // last column.
        const int titleEdge =
            step.fromTheRight ? title->mapTo(window.get(), QPoint(titleInk.lastColumn(), 0)).x()
                              : title->mapTo(window.get(), QPoint(titleInk.firstColumn(), 0)).x();
        const int subtitleEdge =
            step.fromTheRight
                ? subtitle->mapTo(window.get(), QPoint(subtitleInk.lastColumn(), 0)).x()
                : subtitle->mapTo(window.get(), QPoint(subtitleInk.firstColumn(), 0)).x();
        // The first letters of two lines differ in shape, size and side bearing, so their ink does
        // not begin at exactly the same pixel.
        EXPECT_NEAR(subtitleEdge, titleEdge, 4);
    }
}

TEST_F(ReaderToolbarTest, TheWindowTitleIsOneLineOfAtMost256Characters) {
    // Control characters of every kind, then a character outside the basic plane where the cut
    // falls, then a name of 300,000 characters.
    const QString start = u"Tides\tand\r\nwalks\u0007\u2028\u2029\u007F\u0085 end"_s;
    // Outside the basic plane a character takes two UTF-16 units, and QString counts units. A cut
    // between the two would leave half a character.
    const QString wide = QString::fromUcs4(U"\U0001D4D0");
    // The start has 25 units, so 229 times "x" bring the name to 254. The wide character then
    // takes units 255 and 256, right across the place where a cut after 255 would fall.
    QString name = start + u"x"_s.repeated(254 - start.size()) + wide;
    name += u"y"_s.repeated(300'000 - name.size());
    ASSERT_TRUE(showAndExpose(window.get()));
    installEverything(everythingManifest(name));
    manager->selectChannel(everythingID, std::nullopt);
    // The limit is for the window title alone. The label in the toolbar still holds all 300,000
    // characters.
    ASSERT_EQ(toolbar->titleLabel()->text(), name);

    const QString shown = window->windowHandle()->title();
    // Each control character or separator becomes one space and runs are kept: the two of the line
    // break give two, and five in a row with the written blank give six. The cut steps back to 254
    // units to spare the wide character, so the ellipsis makes 255 in all.
    EXPECT_EQ(shown, u"Tides and  walks"_s + u" "_s.repeated(6) + u"end"_s +
                         u"x"_s.repeated(254 - start.size()) + u'\u2026');
    EXPECT_LE(shown.size(), 256);
    // Long but within bounds: whole.
    selectView(browseView);
    EXPECT_EQ(window->windowHandle()->title(), u"Shelf"_s);
}

TEST_F(ReaderToolbarTest, ARightToLeftTitleTooLongForTheToolbarEndsOnTheLeft) {
    // "The ruins and the flags", again and again, over "The northern harbour".
    const QString name = u"\u0627\u0644\u0623\u0637\u0644\u0627\u0644 "
                         u"\u0648\u0627\u0644\u0623\u0639\u0644\u0627\u0645 "_s.repeated(30);
    const QString summary =
        u"\u0645\u0631\u0633\u0649 \u0627\u0644\u0634\u0645\u0627\u0644 "_s.repeated(40);
    window->resize(900, 700);
    ASSERT_TRUE(showAndExpose(window.get()));
    installEverything(everythingManifest(name, summary));
    manager->selectChannel(everythingID, std::nullopt);
    for (auto* label : {toolbar->titleLabel(), toolbar->subtitleLabel()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return label->isVisible(); }));
        // The width of the contents is what the label has for its text. Asking with it gives the
        // same shortened line that is drawn, ellipsis included.
        const QString shown =
            qobject_cast<ReaderLineLabel*>(label)->visibleText(label->contentsRect().width());
        ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
        // What stands before the ellipsis must be the start of the full text. A line shortened at
        // its beginning or in its middle would not pass.
        EXPECT_TRUE(label->text().startsWith(test_support::keptStart(shown)));
        const test_support::TextInk ink(*label);
        // A line that reads from the right begins at the right edge of its label. Three pixels
        // allow for the shape of the first letter.
        EXPECT_GE(ink.lastColumn(), label->width() - 3);
        // The ellipsis is the last character of the string, yet in a line read from the right that
        // places it on the left. The string check above cannot see this, so the drawn pixels are
        // examined.
        EXPECT_TRUE(ink.startsWithEllipsisOnTheLeft(label->font()));
    }
}

TEST_F(ReaderToolbarTest, ANestedBookmarksCollectionAndAnUnreadableChannelHaveTheirOwnTitles) {
    installEverything();
    selectView(bookmarksView);
    ASSERT_EQ(toolbar->titleLabel()->text(), u"Favourites"_s);

    // One level below its start collection the Bookmarks view shows the nested collection.
    ASSERT_TRUE(manager->descendIntoCollection(nestedPlacement));
    EXPECT_EQ(toolbar->titleLabel()->text(), u"Pinned places"_s);
    EXPECT_EQ(window->windowTitle(), u"Pinned places"_s);
    EXPECT_EQ(toolbar->subtitleLabel()->text(), u"A map of the harbour."_s);

    // A Channel whose content cannot be read (followed elsewhere, not downloaded here yet).
    server.route("/b.json", test_support::TestHTTPResponse::withBody(404, "not yet"));
    // The Channel enters the library as a membership only. Its address answers 404, so there is no
    // content from which a Home could be made.
    test_support::runTask(manager->library()->applyRemoteMemberships(
        {{test_support::channelB, server.url(u"/b.json"_s), u"Beta"_s, false, 1,
          QUuid::createUuid()}},
        {}));
    // The library was changed directly and not through the manager, which is told here so that the
    // new Channel is known before it is selected.
    manager->noteChannelsChanged();
    manager->selectChannel(test_support::channelB, std::nullopt);
    // Makes sure that the case is the intended one: a selected Channel with nothing to show. With
    // a snapshot, the title would be the Channel's name.
    ASSERT_FALSE(manager->channelHomeSnapshot());
    // Without readable content the title falls back to the program's name, even though the
    // membership carries the name "Beta". The items stay those of any Channel.
    EXPECT_EQ(toolbar->titleLabel()->text(), u"Orrisweave"_s);
    EXPECT_EQ(window->windowTitle(), u"Orrisweave"_s);
    EXPECT_EQ(toolbar->subtitleLabel()->text(), u""_s);
    EXPECT_EQ(toolbar->itemIdentifiers(), baseItems);
}

TEST(ReaderWindowTitleRules, WhiteSpaceCollapsesAndOnlyWholePlaceholdersMatch) {
    struct Case {
        QString text;
        QString collapsed;
    };
    // Any run of white space becomes one space and both ends are trimmed. The second case shows
    // that a no-break space followed by a line separator counts as one run: the "a" and the "b"
    // end up one space apart.
    for (const Case& step : {
             Case{u"First line.\n\n   Second line. "_s, u"First line. Second line."_s},
             Case{u"\t a\u00A0\u2028b  "_s, u"a b"_s},
             Case{u"   "_s, u""_s},
             Case{u"plain"_s, u"plain"_s},
         }) {
        EXPECT_EQ(collapsedWhiteSpace(step.text), step.collapsed) << step.text.toStdString();
    }
    struct Summary {
        QString text;
        bool placeholder;
    };
    // The whole text has to match, letter case and final period included. A number may follow the
    // kind, as in "Map 2", but not a letter, as in "Map x". Home is no kind of interface here, and
    // a single blank at the end is enough to make the text a real summary.
    for (const Summary& step : {
             Summary{u"Content for the Browse interface."_s, true},
             Summary{u"Content for the Map 2 interface."_s, true},
             Summary{u"Content for the Events 3 interface."_s, true},
             Summary{u"Content for the Browse interface"_s, false},
             Summary{u"content for the Browse interface."_s, false},
             Summary{u"Content for the Browse interface. "_s, false},
             Summary{u"Content for the Home interface."_s, false},
             Summary{u"See: Content for the Map interface."_s, false},
             Summary{u"Content for the Map x interface."_s, false},
         }) {
        EXPECT_EQ(isPlaceholderSummary(step.text), step.placeholder) << step.text.toStdString();
    }
}

TEST_F(ReaderToolbarTest, EverythingIsDisabledWhileASheetIsUp) {
    installEverything();
    FakeMap map;
    // Set directly, as the toolbar has not given the map a handler yet. With these values the
    // map's items are enabled before the sheet comes up, so what is disabled afterwards is due to
    // the sheet alone.
    map.state = {true, true, false, false};
    content.make(ChannelViewKind::map, &map);
    selectView(mapView);
    ASSERT_TRUE(showAndExpose(window.get()));
    for (const QString& identifier :
         {u"reader-add-channel"_s, u"map-show-all"_s, u"map-reset-view"_s, u"map-pins"_s}) {
        EXPECT_TRUE(toolbar->item(identifier)->isEnabled()) << identifier.toStdString();
    }

    auto* sheet = new QDialog;
    ReaderSheetTracker::forWindow(window.get()).present(sheet);
    // Lets the work queued by presenting the sheet run before the toolbar is looked at. The same
    // is done after the sheet is closed.
    QApplication::processEvents();
    ASSERT_TRUE(hasAttachedSheet(window.get()));

    for (QAction* action : toolbar->toolbar()->actions()) {
        // The items carry their identifier as object name, and isToolbarItemEnabled takes that
        // identifier. An action without a name cannot be asked about and is passed over.
        if (!action->objectName().isEmpty()) {
            EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
            EXPECT_FALSE(toolbar->isToolbarItemEnabled(action->objectName()));
        }
    }
    EXPECT_FALSE(toolbar->mapPinsButton()->isEnabled());
    // Disabling a button does not stop a direct call, so these methods have to look for the sheet
    // themselves. Neither may reach the map.
    toolbar->toggleMapPins();
    toolbar->showAllMapPins();
    EXPECT_TRUE(map.panelRequests.empty());
    EXPECT_TRUE(map.commands.empty());

    sheet->reject();
    QApplication::processEvents();
    ASSERT_FALSE(hasAttachedSheet(window.get()));
    EXPECT_TRUE(toolbar->item(u"reader-add-channel"_s)->isEnabled());
    EXPECT_TRUE(toolbar->item(u"map-show-all"_s)->isEnabled());
    EXPECT_TRUE(toolbar->mapPinsButton()->isEnabled());
}

TEST_F(ReaderToolbarTest, TheSearchFieldIsDisabledUnderASheetAndAddChannelWithoutAnAction) {
    installEverything();
    // The null becomes an empty std::function, so there is nothing to run for Add Channel. That
    // item stays disabled before, under and after the sheet, while the search field follows the
    // sheet. This shows that closing a sheet does not simply enable everything.
    makeToolbar(nullptr);
    selectView(searchView);
    ASSERT_TRUE(showAndExpose(window.get()));
    EXPECT_FALSE(toolbar->item(u"reader-add-channel"_s)->isEnabled());
    EXPECT_TRUE(toolbar->searchField()->isEnabled());

    auto* sheet = new QDialog;
    ReaderSheetTracker::forWindow(window.get()).present(sheet);
    QApplication::processEvents();
    EXPECT_FALSE(toolbar->searchField()->isEnabled());
    sheet->reject();
    QApplication::processEvents();
    EXPECT_TRUE(toolbar->searchField()->isEnabled());
    EXPECT_FALSE(toolbar->item(u"reader-add-channel"_s)->isEnabled());
}

TEST_F(ReaderToolbarTest, TheDownloadsButtonCountsActiveTransfersAndFollowsTheActivityList) {
    installEverything();
    selectView(downloadsView);
    QToolButton* button = toolbar->downloadsButton();
    ASSERT_EQ(itemWidget(u"reader-downloads"_s), button);
    EXPECT_EQ(button->text(), u""_s);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->accessibleName(), u"Downloads"_s);
    EXPECT_EQ(button->toolTip(), u"Show Downloads"_s);

    // Both fakes call the toolbar's handler within the setter, so the button can be read on the
    // next line without running the event loop.
    downloads.setCount(3);
    activity.setVisibility({true, false, false});
    EXPECT_EQ(button->text(), u"3"_s);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->accessibleName(), u"Downloads, 3 active"_s);
    // The first word of the tool tip tells what a click would do, so it changes with the list's
    // visibility. The accessible name stays "Downloads" and only gains the count.
    EXPECT_EQ(button->toolTip(), u"Hide Downloads, 3 active"_s);

    // A detached window decides alone: hidden means not shown, whatever the popup says.
    activity.setVisibility({true, true, false});
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(button->toolTip().startsWith(u"Show "_s));

    // The button toggles the list next to itself.
    activity.setVisibility({false, false, false});
    ASSERT_TRUE(showAndExpose(window.get()));
    // The fake flips its flag and reports back during the click. The checked state below thus
    // comes from the list's visibility and not just from the button having been pressed.
    test_support::click(button);
    ASSERT_EQ(activity.anchors.size(), 1U);
    EXPECT_EQ(activity.anchors.at(0), button);
    EXPECT_TRUE(button->isChecked());

    // Under a sheet the button does nothing.
    auto* sheet = new QDialog;
    ReaderSheetTracker::forWindow(window.get()).present(sheet);
    QApplication::processEvents();
    ASSERT_TRUE(hasAttachedSheet(window.get()));
    EXPECT_FALSE(button->isEnabled());
    // Called past the disabled button, it must still be refused. The number of anchors stays at 1,
    // and the button stays checked because the popup opened above is still there.
    toolbar->toggleDownloads();
    EXPECT_EQ(activity.anchors.size(), 1U);
    EXPECT_TRUE(button->isChecked());
    sheet->reject();
    QApplication::processEvents();
    ASSERT_TRUE(button->isEnabled());

    // Leaving the Downloads view closes the attached popup; toggling there does nothing.
    selectView(browseView);
    ASSERT_FALSE(activity.closings.empty());
    // The last entry is compared because earlier changes of view may have asked for a closing too.
    // Only the attached popup goes with the view.
    EXPECT_EQ(activity.closings.back(), ReaderActivityClosing::attachedPopup);
    toolbar->toggleDownloads();
    EXPECT_EQ(activity.anchors.size(), 1U);

    // Here the toolbar asks to close everything and not only the attached popup, though the
    // Downloads view is no longer shown.
    toolbar->closePopovers();
    EXPECT_EQ(activity.closings.back(), ReaderActivityClosing::everything);
}

TEST_F(ReaderToolbarTest, AFailedDownloadMarksTheDownloadsButtonUntilTheListIsSeen) {
    installEverything();
    selectView(downloadsView);
    QToolButton* button = toolbar->downloadsButton();
    // The cache key tells whether the button was given another icon, and the picture whether that
    // icon looks different. A new icon with the same drawing would change only the key.
    const qint64 plainIcon = button->icon().cacheKey();
    const QImage plainPicture = button->icon().pixmap(24, 24).toImage();

    downloads.setCount(1);
    downloads.fail();
    EXPECT_EQ(button->accessibleName(), u"Downloads, 1 active, 1 failed"_s);
    EXPECT_EQ(button->toolTip(), u"Show Downloads, 1 active, 1 failed"_s);
    EXPECT_NE(button->icon().cacheKey(), plainIcon);
    EXPECT_NE(button->icon().pixmap(24, 24).toImage(), plainPicture);

    // Another interface and back: still marked, nothing has been seen.
    selectView(browseView);
    selectView(downloadsView);
    EXPECT_EQ(button->accessibleName(), u"Downloads, 1 active, 1 failed"_s);

    // Once the list shows, the failure is seen and the mark goes.
    activity.setVisibility({true, false, false});
    // The toolbar itself called markTransfersSeen when the list became visible. The transfer that
    // is still active keeps its count, and only the failure is dropped.
    EXPECT_EQ(downloads.failures, 0);
    EXPECT_EQ(button->accessibleName(), u"Downloads, 1 active"_s);
    // Compared by picture and not by cache key, since an icon built again can have another key and
    // still look the same.
    EXPECT_EQ(button->icon().pixmap(24, 24).toImage(), plainPicture);
    activity.setVisibility({false, false, false});
    EXPECT_EQ(button->toolTip(), u"Show Downloads, 1 active"_s);
}

TEST_F(ReaderToolbarTest, EachSearchViewKeepsItsOwnDraft) {
    test_support::ManagerManifest manifest{
        test_support::channelA, QUuid::createUuid(), u"Searchable"_s, {}};
    // Two search views show that drafts are kept for each view and not for the Channel. The browse
    // view is there to leave a search for a view without a field.
    manifest.views = {{test_support::firstView, u"browse"_s, {}},
                      {test_support::secondView, u"search"_s, {}},
                      {test_support::thirdView, u"search"_s, {}}};
    serve("/searchable.json", manifest);
    install("/searchable.json");
    const auto select = [this](const QUuid& view) {
        manager->selectChannel(test_support::channelA, view);
    };
    // Asked for again after each selection, because the session depends on the current reading
    // context. A view must be selected, as the context is dereferenced without a check.
    const auto session = [this]() -> std::shared_ptr<ChannelSearchSession> {
        return manager->searchSession(*manager->readingContext());
    };
    QLineEdit* field = toolbar->searchField();
    ASSERT_TRUE(showAndExpose(window.get()));
    // 280 pixels where there is room, never under 180 or over 400.
    EXPECT_EQ(field->sizeHint().width(), 280);
    EXPECT_EQ(field->minimumWidth(), 180);
    EXPECT_EQ(field->maximumWidth(), 400);
    // Its text keeps 6 pixels from either side, at the field's full height.
    EXPECT_EQ(field->textMargins(), QMargins(6, 0, 6, 0));
    EXPECT_EQ(field->placeholderText(), u"Search this Channel"_s);

    select(test_support::secondView);
    ASSERT_NE(session(), nullptr);
    EXPECT_EQ(field->text(), u""_s);
    field->setFocus();
    // Typed with key events and not with setText, because only a user's edit makes QLineEdit emit
    // textEdited.
    QTest::keyClicks(field, u"tide"_s);
    // Keeping the pointer lets the test read this draft while another view is selected, which is
    // how it sees that switching away neither clears nor overwrites it.
    const std::shared_ptr<ChannelSearchSession> second = session();
    EXPECT_EQ(second->draft(), u"tide"_s);

    select(test_support::firstView);
    EXPECT_EQ(field->text(), u""_s);
    EXPECT_EQ(second->draft(), u"tide"_s);

    select(test_support::thirdView);
    EXPECT_EQ(field->text(), u""_s);
    field->setFocus();
    QTest::keyClicks(field, u"maps"_s);
    const std::shared_ptr<ChannelSearchSession> third = session();
    EXPECT_EQ(third->draft(), u"maps"_s);

    select(test_support::secondView);
    EXPECT_EQ(field->text(), u"tide"_s);
    // Showing a draft does not write it back anywhere.
    EXPECT_EQ(third->draft(), u"maps"_s);
    // setText changes what the field shows but emits no textEdited, so the draft stays "tide".
    // Otherwise, filling the field on a change of view could write one view's draft into another.
    field->setText(u"programmatic"_s);
    EXPECT_EQ(second->draft(), u"tide"_s);

    // Return submits the field's text.
    field->setText(u"tide tables"_s);
    EXPECT_EQ(second->query(), u""_s);
    // The query was empty until now, as neither typing nor setText submits. Return takes the text
    // from the field, so the draft catches up with it in the same step.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(second->query(), u"tide tables"_s);
    EXPECT_EQ(second->draft(), u"tide tables"_s);
    // Ends what the submitted query started before the fixture is taken down.
    second->cancel();
}

TEST_F(ReaderToolbarTest, CustomWidgetsSurviveEveryChangeOfTheItems) {
    installEverything();
    FakeMap map;
    content.make(ChannelViewKind::map, &map);
    selectView(downloadsView);
    downloads.setCount(2);
    // The pointers are kept to be compared after the items have come and gone. Equal texts would
    // not show whether a widget had been built anew.
    QAction* downloadsItem = toolbar->item(u"reader-downloads"_s);
    QWidget* downloadsButton = itemWidget(u"reader-downloads"_s);
    QWidget* space = itemWidget(u"reader-flexible-space"_s);
    QWidget* back = itemWidget(u"reader-back"_s);

    selectView(mapView);
    QWidget* pins = itemWidget(u"map-pins"_s);
    EXPECT_EQ(pins, toolbar->mapPinsButton());
    // Items already in place are left alone.
    EXPECT_EQ(itemWidget(u"reader-back"_s), back);
    selectView(searchView);
    QWidget* search = itemWidget(u"reader-search"_s);
    ASSERT_NE(search, nullptr);
    // The item's widget holds the search field somewhere inside it, so the two are related by
    // ancestry and not compared for equality.
    EXPECT_TRUE(search->isAncestorOf(toolbar->searchField()));
    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    // Out of the toolbar the button has no parent. The bar therefore cannot delete it with its own
    // children, and it can be put back later.
    EXPECT_EQ(toolbar->downloadsButton()->parentWidget(), nullptr);

    // Goes through the three views with a widget of their own and ends on Downloads, whose item,
    // widget and parent are checked next. The count of 2 set at the start must have survived as
    // well.
    for (const QUuid& view : {downloadsView, mapView, searchView, downloadsView}) {
        selectView(view);
        EXPECT_EQ(itemWidget(u"reader-flexible-space"_s), space);
    }
    EXPECT_EQ(toolbar->item(u"reader-downloads"_s), downloadsItem);
    EXPECT_EQ(itemWidget(u"reader-downloads"_s), downloadsButton);
    EXPECT_EQ(downloadsButton->parentWidget(), toolbar->toolbar());
    EXPECT_EQ(toolbar->downloadsButton()->text(), u"2"_s);
    selectView(mapView);
    EXPECT_EQ(itemWidget(u"map-pins"_s), pins);
    selectView(searchView);
    EXPECT_EQ(itemWidget(u"reader-search"_s), search);
}

TEST_F(ReaderToolbarTest, TheMapItemsFollowTheMapsState) {
    installEverything();
    FakeMap map;
    map.state = {true, false, false, false};
    content.make(ChannelViewKind::map, &map);
    selectView(mapView);
    const auto enabled = [this](const QString& identifier) {
        return toolbar->item(identifier)->isEnabled();
    };
    // An empty pin list: nothing to show all of.
    EXPECT_FALSE(enabled(u"map-show-all"_s));
    EXPECT_TRUE(enabled(u"map-reset-view"_s));
    EXPECT_TRUE(enabled(u"map-pins"_s));
    // Calling the method directly must respect the same condition as the item: without pins no
    // command reaches the map.
    toolbar->showAllMapPins();
    EXPECT_TRUE(map.commands.empty());

    // Show All Pins needs the second flag set and the third clear, as this state and the next one
    // show. Reset View stays enabled with the third flag set.
    map.setState({true, true, false, false});
    EXPECT_TRUE(enabled(u"map-show-all"_s));
    map.setState({true, true, true, false});
    EXPECT_FALSE(enabled(u"map-show-all"_s));
    EXPECT_TRUE(enabled(u"map-reset-view"_s));
    // Sent while Show All Pins is disabled, to show that the two do not depend on each other. The
    // list compared below also fixes the order of the two commands.
    toolbar->resetMapView();
    map.setState({true, true, false, false});
    toolbar->showAllMapPins();
    EXPECT_EQ(map.commands, (std::vector<ReaderMapCommand>{ReaderMapCommand::resetView,
                                                           ReaderMapCommand::showAllPins}));

    // The map asks for its panel; the Pins button anchors it and shows its state.
    map.requestPanel();
    ASSERT_EQ(map.panelRequests.size(), 1U);
    EXPECT_TRUE(map.panelRequests.at(0).first);
    EXPECT_EQ(map.panelRequests.at(0).second, toolbar->mapPinsButton());
    // The fake has set its panel flag without reporting it. Sending the same state again makes the
    // toolbar read the flag and check its button.
    map.setState(map.state);
    EXPECT_TRUE(toolbar->mapPinsButton()->isChecked());
    EXPECT_EQ(toolbar->mapPinsButton()->toolTip(), u"Hide Pins"_s);
    // Here no state is sent afterwards, so the new tool tip shows that the toolbar updates the
    // button itself after its own toggle.
    toolbar->toggleMapPins();
    EXPECT_FALSE(map.state.pinsPanelShown);
    EXPECT_EQ(toolbar->mapPinsButton()->toolTip(), u"Show Pins"_s);

    // Leaving the map closes its panel.
    toolbar->toggleMapPins();
    ASSERT_TRUE(map.state.pinsPanelShown);
    selectView(browseView);
    EXPECT_FALSE(map.state.pinsPanelShown);
    // The map still exists and still has its handler, but it is no longer the shown view. Its
    // request must not open a panel over another interface.
    map.requestPanel();
    EXPECT_FALSE(map.state.pinsPanelShown);
}

TEST_F(ReaderToolbarTest, EveryItemCanBeReachedByKeyboardAndCarriesItsName) {
    installEverything();
    selectView(mapView);
    ASSERT_TRUE(showAndExpose(window.get()));
    window->activateWindow();
    // A widget gets the keyboard focus only in an active window, and activation takes a while on
    // most platforms. The focus and the Space key below depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const std::map<QString, QString> names{
        {u"reader-toggle-sidebar"_s, u"Toggle Sidebar"_s},
        {u"reader-add-channel"_s, u"Add Channel by URL\u2026"_s},
        {u"reader-back"_s, u"Back"_s},
        {u"reader-forward"_s, u"Forward"_s},
        {u"map-show-all"_s, u"Show All Pins"_s},
        {u"map-reset-view"_s, u"Reset View"_s},
        {u"map-pins"_s, u"Pins"_s},
    };
    for (const auto& [identifier, name] : names) {
        SCOPED_TRACE(identifier.toStdString());
        auto* button = qobject_cast<QToolButton*>(itemWidget(identifier));
        ASSERT_NE(button, nullptr);
        // Focus policies are sets of bits, and stronger ones include TabFocus. Masking accepts
        // these too, where a plain comparison would reject them.
        EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->text(), name);
        // The tip of the Pins button tells what a click would do, as the panel can be open or
        // closed. For the other items the tip repeats the name.
        EXPECT_EQ(button->toolTip(), identifier == u"map-pins"_s ? u"Show Pins"_s : name);
    }

    // Space on the focused Back button goes back, as a click does.
    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    selectView(browseView);
    // Moves one collection down from "Shelf", so that Back is enabled and has somewhere to return
    // to.
    ASSERT_TRUE(manager->descendIntoCollection(QUuid(u"90000000-0000-4000-8000-000000000042"_s)));
    auto* back = qobject_cast<QToolButton*>(itemWidget(u"reader-back"_s));
    ASSERT_TRUE(back && back->isEnabled());
    // The tool bar shows a new button once it has laid itself out.
    QApplication::processEvents();
    back->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(back->hasFocus());
    QTest::keyClick(back, Qt::Key_Space);
    EXPECT_EQ(toolbar->titleLabel()->text(), u"Shelf"_s);
}

TEST_F(ReaderToolbarTest, TheDirectoryItemsFollowTheDirectory) {
    installEverything();
    FakeDirectory directory;
    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    // The directory is selected but its interface has not been made, so there is no state to ask
    // for and the item is disabled.
    EXPECT_FALSE(toolbar->item(u"directory-next"_s)->isEnabled());
    // Made after its page was selected, so the toolbar has to pick it up from interfacesChanged,
    // with no further selection. The fake's initial state then enables nothing either.
    content.make(ContentPage::directory, &directory);
    EXPECT_FALSE(toolbar->item(u"directory-next"_s)->isEnabled());

    // The values stand for the previous page, the next page and adding, in that order. They
    // differ, so a toolbar that mixed up the two directions would be noticed.
    directory.setState({false, true, true});
    EXPECT_FALSE(toolbar->item(u"directory-previous"_s)->isEnabled());
    EXPECT_TRUE(toolbar->item(u"directory-next"_s)->isEnabled());
    EXPECT_TRUE(toolbar->item(u"directory-add"_s)->isEnabled());
    // trigger does nothing on a disabled action, so the recorded page also shows that the item was
    // enabled in fact.
    toolbar->item(u"directory-next"_s)->trigger();
    toolbar->item(u"directory-add"_s)->trigger();
    EXPECT_EQ(directory.pages, std::vector<ReaderPageDirection>{ReaderPageDirection::next});
    EXPECT_EQ(directory.adds, 1);
    // Back and Forward mean nothing in the directory.
    EXPECT_FALSE(toolbar->isToolbarItemEnabled(u"reader-back"_s));
}

TEST_F(ReaderToolbarTest, TheTextSizeItemsFollowTheArticleSelection) {
    installEverything();
    FakeArticleReader reader;
    content.make(ChannelViewKind::publication, &reader);
    selectView(publicationView);
    QAction* larger = toolbar->item(u"reader-publication-increase-text"_s);
    EXPECT_FALSE(larger->isEnabled());
    // Without an article the direct call must be dropped as well and not passed on to the reader.
    toolbar->increasePublicationText();
    EXPECT_TRUE(reader.steps.empty());

    // The view stays the same. The reader's report alone has to enable both items.
    reader.select(true);
    EXPECT_TRUE(larger->isEnabled());
    EXPECT_TRUE(toolbar->item(u"reader-publication-decrease-text"_s)->isEnabled());
    larger->trigger();
    toolbar->item(u"reader-publication-decrease-text"_s)->trigger();
    EXPECT_EQ(reader.steps, (std::vector<ReaderTextSizeStep>{ReaderTextSizeStep::larger,
                                                             ReaderTextSizeStep::smaller}));

    // The Content Page's reader has its own article.
    selectView(contentPageView);
    // The Publication's reader still has its article selected, but nothing was made for the
    // Content Page. Its items must not borrow the state of the other interface.
    EXPECT_FALSE(toolbar->item(u"reader-publication-increase-text"_s)->isEnabled());
}

TEST_F(ReaderToolbarTest, BackAndForwardMoveThroughTheViewsHistory) {
    installEverything();
    selectView(browseView);
    // Held for the whole test. Moving through the history may enable and disable these actions but
    // not replace them, which the last check confirms.
    QAction* back = toolbar->item(u"reader-back"_s);
    QAction* forward = toolbar->item(u"reader-forward"_s);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    ASSERT_TRUE(manager->descendIntoCollection(QUuid(u"90000000-0000-4000-8000-000000000042"_s)));
    // The collection reached here is the start collection of the Bookmarks. From the Browse view
    // it appears under its own name, while the Bookmarks view shows it as "Favourites".
    EXPECT_EQ(toolbar->titleLabel()->text(), u"Saved things"_s);
    EXPECT_EQ(toolbar->subtitleLabel()->text(), u"Content for the Bookmarks interface"_s);
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());

    back->trigger();
    EXPECT_EQ(toolbar->titleLabel()->text(), u"Shelf"_s);
    EXPECT_FALSE(back->isEnabled());
    // Going back keeps the collection that was left as the next step forward. The subtitle and
    // title must return with it when Forward is used below.
    EXPECT_TRUE(forward->isEnabled());
    // At the start of the history Back changes nothing and raises no alert.
    toolbar->goBack();
    EXPECT_EQ(toolbar->titleLabel()->text(), u"Shelf"_s);

    forward->trigger();
    EXPECT_EQ(toolbar->titleLabel()->text(), u"Saved things"_s);
    // The list comes from the manager's fixture. Neither the moves nor the extra Back at the start
    // of the history may have put an alert in front of the reader.
    EXPECT_TRUE(alerts.alerts.empty());
    // The items stood in place throughout.
    EXPECT_EQ(toolbar->item(u"reader-back"_s), back);
}

TEST_F(ReaderToolbarTest, TheSeparatorFollowsTheSidebarsDivider) {
    installEverything();
    selectView(browseView);
    ASSERT_TRUE(showAndExpose(window.get()));
    QWidget* separator = itemWidget(u"reader-sidebar-separator"_s);
    // The right edge of the sidebar in window coordinates. The separator is measured the same way,
    // since the two have different parents.
    const auto divider = [this] {
        return sidebar->mapTo(window.get(), QPoint(sidebar->width(), 0)).x();
    };
    const auto end = [&] {
        return separator->mapTo(window.get(), QPoint(separator->width(), 0)).x();
    };
    QApplication::processEvents();
    EXPECT_NEAR(end(), divider(), 1);
    // Moves the divider from code, as dragging it would. The separator has to follow without a
    // change of view or of the toolbar's items.
    split->setSizes({400, 700});
    QApplication::processEvents();
    EXPECT_NEAR(end(), divider(), 1);
    // Shows that the divider did move away from its first place near 260. Otherwise the check
    // above could pass with both edges standing still.
    EXPECT_GT(divider(), 350);

    toolbar->toggleSidebar();
    QApplication::processEvents();
    EXPECT_FALSE(sidebar->isVisible());
    // With the sidebar hidden there is no divider to line up with, so the separator gives up its
    // whole width and the items after it move to the left.
    EXPECT_EQ(separator->width(), 0);
}

} // namespace
} // namespace orrisweave
