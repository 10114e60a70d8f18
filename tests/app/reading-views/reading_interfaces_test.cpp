/*
 * Runs the publication and content page interfaces against a local HTTP server. The fixture
 * registers them, and a test makes one by kind, shows its widget, hands it a presentation from the
 * channel manager and then checks the widget, the recorded requests or the settings. Loads and
 * toolbar reports arrive through the event loop, so tests spin it until a condition holds or a
 * time limit passes. Other tests leave the interfaces out and check how the manager refreshes and
 * prunes the article cache. Settings and cached articles share one folder.
 */
#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/article_web_page.h"
#include "app/reading-views/channel_manager_refreshing.h"
#include "app/reading-views/content_page_view_controller.h"
#include "app/reading-views/publication_article_cache_pruning.h"
#include "app/reading-views/publication_post_list.h"
#include "app/reading-views/publication_view_controller.h"
#include "app/reading-views/reading_interfaces.h"
#include "app/shell/reader_toolbar_controller.h"
#include "app/shell/reader_toolbar_sources.h"
#include "core/model/decoding/content_page_resources.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/app/reading-views/article_reader_test_support.h"
#include "tests/support/widgets/content_interface_test_support.h"
#include "tests/support/widgets/scripted_url_opener.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QSplitter>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace test_support;

class ReadingInterfacesTest : public EverythingChannelTest {
protected:
    void SetUp() override {
        EverythingChannelTest::SetUp();
        preferences = reading_views_test::testPreferences(folder);
        // The interfaces get the same settings object the fixture keeps, so a test can clear or
        // read a stored value such as the zoom key directly.
        registerReadingInterfaces(registry, preferences, loader, server.clientConfiguration());
    }

    void TearDown() override {
        // The interface was made with a bare pointer to the manager, so it goes before the base
        // fixture takes its own state down. The pause lets work it left behind finish first.
        shown.reset();
        reading_views_test::settle(100ms);
        EverythingChannelTest::TearDown();
    }

    std::unique_ptr<ContentInterface> make(ChannelViewKind kind) {
        // The caller owns the result, while the manager and opener pointers stay owned by the
        // fixture and have to outlive it.
        return registry.make(kind, {manager.get(), opener.get()});
    }

    // Counts over everything the server has recorded, including the fetches of the setup, so
    // callers compare with an earlier count and not with a fixed number.
    qsizetype manifestRequests() const {
        qsizetype count = 0;
        for (const RecordedHTTPRequest& request : server.requests()) {
            count += request.path == "/everything.json" ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<QSettings> preferences;
    std::shared_ptr<ScriptedImageLoader> loader = std::make_shared<ScriptedImageLoader>();
    std::shared_ptr<ScriptedURLOpener> opener = std::make_shared<ScriptedURLOpener>();
    RecordingInterfaceRegistry registry;
    std::unique_ptr<ContentInterface> shown;
};

TEST_F(ReadingInterfacesTest, PublicationNeedsAPresentationAndShowsTheViewsPosts) {
    EXPECT_TRUE(registry.registration(ChannelViewKind::publication)->needsPresentation);
    shown = make(ChannelViewKind::publication);
    auto* publication = qobject_cast<PublicationViewController*>(shown->widget());
    ASSERT_NE(publication, nullptr);
    shown->widget()->resize(900, 600);
    ASSERT_TRUE(showAndExpose(shown->widget()));

    shown->show(select(everything::publication));
    // No wait follows show, so the list and its two posts must be there as soon as show returns.
    auto* posts = findByName<PublicationPostList>(shown->widget(), u"publication-posts"_s);
    ASSERT_NE(posts, nullptr);
    EXPECT_EQ(publication->posts().size(), 2u);
    EXPECT_EQ(publication->sessionKey(), PublicationViewController::sessionKeyFor(
                                             everything::channel, everything::publication));
}

TEST_F(ReadingInterfacesTest, ContentPageLoadsThePageNextToTheDisplayedManifest) {
    EXPECT_FALSE(registry.registration(ChannelViewKind::contentPage)->needsPresentation);
    // The manifest is served at /everything.json, so a page next to it is asked for at
    // /about.html. The route has to exist before show starts the load.
    server.route("/about.html",
                 TestHTTPResponse::withBody(200, "<!DOCTYPE html><p>About Everything</p>")
                     .withHeader("Content-Type", "text/html"));
    shown = make(ChannelViewKind::contentPage);
    auto* page = qobject_cast<ContentPageViewController*>(shown->widget());
    ASSERT_NE(page, nullptr);
    shown->widget()->resize(800, 600);
    ASSERT_TRUE(showAndExpose(shown->widget()));

    ContentPresentation presentation = select(everything::contentPage);
    presentation.presentation.reset(); // a Content Page needs none
    shown->show(presentation);
    ArticleReaderViewController* reader = page->articleReader();
    // Full opacity is taken as the sign that the page is ready. Reading the text earlier could
    // find a document that is still loading.
    ASSERT_TRUE(spinEventLoopUntil([&] { return reader->pageOpacity() == 1; }, 20s));
    EXPECT_EQ(reading_views_test::pageText(reader->webView()->page()), u"About Everything"_s);
    // The page was saved under the storage folder's article cache.
    EXPECT_FALSE(QDir(folder.filePath(u"Articles"_s)).isEmpty());
}

TEST_F(ReadingInterfacesTest, TheRefreshAdapterAsksTheManagerOnlyWhileItExists) {
    // Called for its effect on the manager; the presentation it returns is not needed. The count
    // is taken afterwards, so only the adapter's request can raise it.
    select(everything::browse);
    const qsizetype before = manifestRequests();
    ChannelManagerRefreshing refreshing(manager.get());
    refreshing.refreshChannel();
    ASSERT_TRUE(spinEventLoopUntil([&] { return manifestRequests() == before + 1; }, 10s));
    // The request reaching the server does not mean the manager is done with the answer. Waiting
    // for zero keeps the next step from destroying it in the middle of a refresh.
    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->foregroundRefreshCount() == 0; }, 10s));

    client->interruptAll();
    manager.reset();
    // The adapter was given a bare pointer and must notice that the manager is gone. A request
    // sent by mistake would need time to arrive, hence the pause before the count is checked
    // again.
    refreshing.refreshChannel();
    reading_views_test::settle(100ms);
    EXPECT_EQ(manifestRequests(), before + 1);
}

TEST_F(ReadingInterfacesTest, TheManagerPrunesAgainAfterAnyCacheOfTheFolderSavedAnArticle) {
    const QString articles = folder.filePath(u"Articles"_s);
    manager->setArticleCache(
        std::make_shared<PublicationArticleCachePruning>(PublicationArticleCache(articles)));
    // These are the article addresses the displayed channel can still lead to. Pruning must keep a
    // cached article from this set and drop one outside it, such as the stray below.
    const QSet<ChannelURL> showable = ChannelArticleEndpoints::articleURLs(
        *manager->library()->displayedSnapshot(everything::channel),
        *manager->library()->displayedManifestURL(everything::channel));
    ASSERT_FALSE(showable.isEmpty());
    // The order of a QSet is unspecified, but every member serves equally well here.
    const ChannelURL kept = *showable.begin();
    const ChannelURL stray = server.url(u"/gone.html");

    // The reading views save through caches of their own over the same folder.
    const PublicationArticleCache readerCache(articles);
    readerCache.storeCachedArticle("<p>kept</p>", std::nullopt, kept);
    // This pass comes before the stray is saved. A manager that then took the folder as already
    // pruned would leave the stray in place after the second call.
    manager->noteReadingStateChanged();
    readerCache.storeCachedArticle("<p>stray</p>", std::nullopt, stray);
    EXPECT_TRUE(readerCache.readCachedArticle(stray));

    manager->noteReadingStateChanged();
    EXPECT_FALSE(readerCache.readCachedArticle(stray));
    EXPECT_TRUE(readerCache.readCachedArticle(kept));
}

// The article reader inside the interface's widget.
ArticleReaderViewController* articleReaderOf(QWidget* widget) {
    // Gives null for a widget of another class, so callers assert before they use the result.
    if (auto* publication = qobject_cast<PublicationViewController*>(widget)) {
        return publication->articleReader();
    }
    auto* page = qobject_cast<ContentPageViewController*>(widget);
    return page != nullptr ? page->articleReader() : nullptr;
}

TEST_F(ReadingInterfacesTest, TheArticleReadersTellTheToolbarOfTheirSelectionAndChangeTextSize) {
    server.route("/about.html",
                 TestHTTPResponse::withBody(200, "<!DOCTYPE html><p>About Everything</p>")
                     .withHeader("Content-Type", "text/html"));
    for (const ChannelViewKind kind :
         {ChannelViewKind::publication, ChannelViewKind::contentPage}) {
        SCOPED_TRACE(static_cast<int>(kind));
        shown = make(kind);
        // The toolbar's view of the interface is a second base of the same object, reached by
        // dynamic_cast. The pointer is valid only until shown is reset.
        auto* source = dynamic_cast<ReaderToolbarArticleText*>(shown.get());
        ASSERT_NE(source, nullptr);
        ArticleReaderViewController* reader = articleReaderOf(shown->widget());
        ASSERT_NE(reader, nullptr);
        shown->widget()->resize(800, 600);
        ASSERT_TRUE(showAndExpose(shown->widget()));
        int replaced = 0;
        int reports = 0;
        // The second handler must replace the first, so this counter has to stay at zero to the
        // end of the pass.
        source->setArticleSelectionHandler([&] { ++replaced; });
        source->setArticleSelectionHandler([&] { ++reports; });

        // No article: the text size stays.
        preferences->remove(ArticleReaderViewController::zoomKey);
        // Measured and not assumed to be 1, since the first pass leaves a changed zoom in the
        // shared settings.
        const double zoom = reader->webView()->zoomFactor();
        EXPECT_FALSE(source->hasSelectedArticle());
        source->changeArticleTextSize(ReaderTextSizeStep::larger);
        EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), zoom);
        EXPECT_FALSE(preferences->contains(ArticleReaderViewController::zoomKey));

        reader->showArticle(server.url(u"/about.html"), u"Unavailable"_s);
        EXPECT_TRUE(source->hasSelectedArticle());
        // The selection is already visible through hasSelectedArticle, but the report waits for
        // the event loop. A toolbar can thus react without being called back in the middle of the
        // reader's own change.
        EXPECT_EQ(reports, 0) << "not inside the call that selected the article";
        ASSERT_TRUE(spinEventLoopUntil([&] { return reports >= 1; }, 5s));

        source->changeArticleTextSize(ReaderTextSizeStep::larger);
        EXPECT_NEAR(reader->webView()->zoomFactor(), zoom + 0.1, 1e-9);
        EXPECT_NEAR(preferences->value(ArticleReaderViewController::zoomKey).toDouble(), zoom + 0.1,
                    1e-9);
        // A step is 0.1, so from a zoom of 1.0 the view goes to 1.1, then 1.0, then 0.9. The
        // comparison has a tolerance because 0.1 has no exact binary form.
        source->changeArticleTextSize(ReaderTextSizeStep::smaller);
        source->changeArticleTextSize(ReaderTextSizeStep::smaller);
        EXPECT_NEAR(reader->webView()->zoomFactor(), zoom - 0.1, 1e-9);

        // Leaving the interface forgets the article, and the toolbar hears of it.
        const int before = reports;
        shown->deactivateSurface();
        EXPECT_FALSE(source->hasSelectedArticle());
        ASSERT_TRUE(spinEventLoopUntil([&] { return reports > before; }, 5s));
        EXPECT_EQ(replaced, 0);
        // The handler refers to counters that end with this pass, so the interface has to go
        // before they do.
        shown.reset();
    }
}

TEST_F(ReadingInterfacesTest, TheToolbarsTextSizeItemsFollowTheContentPagesArticle) {
    server.route("/about.html",
                 TestHTTPResponse::withBody(200, "<!DOCTYPE html><p>About Everything</p>")
                     .withHeader("Content-Type", "text/html"));
    QMainWindow window;
    // The window takes over the splitter, and the splitter its panes, so none of them is deleted
    // by hand.
    auto* split = new QSplitter;
    split->addWidget(new QWidget);
    split->addWidget(new QWidget);
    window.setCentralWidget(split);
    window.resize(1100, 700);
    SingleInterfaceContent content;
    ReaderToolbarController toolbar(
        &window, split, *manager, [] {}, &content, nullptr, nullptr);
    ASSERT_TRUE(showAndExpose(&window));

    shown = make(ChannelViewKind::contentPage);
    shown->widget()->resize(800, 600);
    ASSERT_TRUE(showAndExpose(shown->widget()));
    content.make(ChannelViewKind::contentPage, shown.get());
    ContentPresentation presentation = select(everything::contentPage);
    QAction* larger = toolbar.item(u"reader-publication-increase-text"_s);
    ASSERT_NE(larger, nullptr);
    // Selecting the page in the manager is not enough: the item stays disabled until the interface
    // has been shown with it and holds an article.
    EXPECT_FALSE(larger->isEnabled());

    presentation.presentation.reset();
    shown->show(presentation);
    ASSERT_TRUE(spinEventLoopUntil([&] { return larger->isEnabled(); }, 10s));
    ArticleReaderViewController* reader = articleReaderOf(shown->widget());
    const double zoom = reader->webView()->zoomFactor();
    // A disabled action ignores trigger, so the wait above is needed for this to reach the reader.
    larger->trigger();
    EXPECT_NEAR(reader->webView()->zoomFactor(), zoom + 0.1, 1e-9);

    shown->deactivateSurface();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !larger->isEnabled(); }, 5s));
}

} // namespace
} // namespace orrisweave
