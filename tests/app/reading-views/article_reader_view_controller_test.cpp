#include "app/reading-views/article_page_assembly.h"
#include "app/reading-views/article_page_scheme.h"
#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/article_request_interceptor.h"
#include "app/reading-views/article_web_page.h"
#include "app/reading-views/article_web_profile.h"
#include "app/shell/reader_status_overlay.h"
#include "core/model/notification_center.h"
#include "tests/app/reading-views/article_reader_test_support.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWheelEvent>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace reading_views_test;
using test_support::HTTPSTestServer;
using test_support::spinEventLoopUntil;
using test_support::TestHTTPResponse;
using Reader = ArticleReaderViewController;

QByteArray article(const QByteArray& body) {
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Post</title></head><body>" + body +
           "</body></html>";
}

TestHTTPResponse htmlPage(const QByteArray& html, const QByteArray& etag = {}) {
    TestHTTPResponse response =
        TestHTTPResponse::withBody(200, html).withHeader("Content-Type", "text/html");
    if (!etag.isEmpty()) {
        response.withHeader("ETag", etag);
    }
    return response;
}

TestHTTPResponse status(int code) {
    return TestHTTPResponse::withBody(code, {});
}

// A settable monotonic clock.
struct ManualClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());

    Reader::Clock function() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::seconds seconds) const { *now += seconds; }
};

class ArticleReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        reader = makeReader();
        reader->resize(900, 700);
        ASSERT_TRUE(test_support::showAndExpose(reader.get()));
        NotificationCenter::defaultCenter().observe(
            Reader::selectionDidChangeNotification, reader.get(), &observer,
            [this](const Notification&) {
                selectionNotifications.append(reader->hasSelectedArticle());
            });
        QObject::connect(page(), &QWebEnginePage::loadingChanged, &observer,
                         [this](const QWebEngineLoadingInfo& info) {
                             if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                                 ++pageLoads;
                             }
                         });
    }

    void TearDown() override {
        // Transfers still running end, and their network access goes, before the server does.
        reader.reset();
        settle(100ms);
    }

    std::unique_ptr<Reader> makeReader() {
        auto made = std::make_unique<Reader>(preferences, cache, server.clientConfiguration());
        made->setURLOpener(opener);
        made->setChannelManager(manager);
        return made;
    }

    QWebEnginePage* page() const { return reader->webView()->page(); }
    QString statusText() const { return reader->statusOverlay()->messageLabel()->text(); }
    bool statusShown() const { return reader->statusOverlay()->isVisible(); }
    bool retryShown() const { return !reader->statusOverlay()->actionButton()->isHidden(); }

    // The waits below end on what they wait for; their limits only stop a test that would
    // otherwise hang, and are long because the machine may be busy.
    bool waitForStatus(const QString& text) {
        const bool shown =
            spinEventLoopUntil([&] { return statusShown() && statusText() == text; }, 120s);
        EXPECT_TRUE(shown) << "status now: " << statusText().toStdString();
        return shown;
    }

    // Waits until the current article's page has loaded and faded in, or the reader has given
    // up on it and offers Retry.
    bool waitForReveal() {
        spinEventLoopUntil([&] { return reader->pageOpacity() == 1.0 || retryShown(); }, 120s);
        const bool revealed = reader->pageOpacity() == 1.0;
        EXPECT_TRUE(revealed) << "status: " << statusText().toStdString();
        return revealed;
    }

    // The page's text once it reads `expected`; what it reads after waiting otherwise.
    QString waitForPageText(const QString& expected) {
        QString text;
        spinEventLoopUntil(
            [&] {
                text = pageText(page());
                return text == expected;
            },
            60s);
        return text;
    }

    void clickElement(const QString& id) {
        const QVariantMap box =
            evaluate(page(), u"(function(r){return {x:r.x,y:r.y,width:r.width,height:r.height}})"
                             u"(document.getElementById('"_s +
                                 id + u"').getBoundingClientRect())"_s)
                .toMap();
        ASSERT_FALSE(box.isEmpty()) << id.toStdString();
        const QPoint centre(qRound(box[u"x"_s].toDouble() + box[u"width"_s].toDouble() / 2),
                            qRound(box[u"y"_s].toDouble() + box[u"height"_s].toDouble() / 2));
        test_support::clickAt(reader->webView(), centre);
    }

    double scrollY() const { return evaluate(page(), u"window.scrollY"_s).toDouble(); }
    bool waitForScrollY(double offset) const {
        return spinEventLoopUntil([&] { return std::abs(scrollY() - offset) <= 1; }, 60s);
    }
    double storedOffset(const ChannelURL& url) const {
        return preferences->value(Reader::offsetsKey)
            .toMap()
            .value(url.absoluteString())
            .toDouble();
    }
    // The page answers where it is a moment after it is left.
    bool waitForStoredOffset(const ChannelURL& url, double offset) const {
        return spinEventLoopUntil([&] { return std::abs(storedOffset(url) - offset) <= 1; }, 60s);
    }

    // A new reader, shown, that finds `offsets` stored by an earlier one.
    bool restartReader(const QVariantMap& offsets) {
        preferences->setValue(Reader::offsetsKey, offsets);
        reader = makeReader();
        reader->resize(900, 700);
        return test_support::showAndExpose(reader.get());
    }

    QTemporaryDir folder;
    HTTPSTestServer server;
    std::shared_ptr<QSettings> preferences = testPreferences(folder);
    PublicationArticleCache cache{folder.filePath(u"Articles"_s)};
    std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<RecordingChannelRefresher> manager =
        std::make_shared<RecordingChannelRefresher>();
    QObject observer;
    QList<bool> selectionNotifications;
    int pageLoads = 0;
    std::unique_ptr<Reader> reader;
};

TEST_F(ArticleReaderTest, ShowsTheSavedCopyBeforeTheRefreshAnswers) {
    const ChannelURL url = server.url(u"/channels/a/posts/1");
    cache.storeCachedArticle(article("<p>Saved copy</p>"), u"\"v1\""_s, url);
    TestHTTPResponse neverAnswers = status(200);
    neverAnswers.stallBeforeHead = true;
    server.route("/channels/a/posts/1", neverAnswers);

    reader->showArticle(url, u"Nothing to show"_s);

    EXPECT_EQ(statusText(), Reader::checkingMessage);
    EXPECT_TRUE(reader->hasSelectedArticle());
    EXPECT_EQ(reader->displayedURL(), url);
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(pageText(page()), u"Saved copy"_s);
    // Relative addresses in the page are the article's.
    EXPECT_EQ(evaluate(page(), u"document.baseURI"_s).toString(), url.absoluteString());
    // At least one: on a busy machine the network library has been seen to send the same
    // request again on a second connection while the first still waits for its answer.
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return server.requestCount() >= 1; }, std::chrono::minutes(2)));
    EXPECT_EQ(server.requests().first().header("If-None-Match"), QByteArray("\"v1\""));
    EXPECT_EQ(statusText(), Reader::checkingMessage);
    EXPECT_FALSE(retryShown());
}

// The server's answer is held until the saved copy is on screen, so the saved copy's reveal and
// the revalidation's result come in the order the test looks at them, however slowly the page
// engine works; the loads counted after the answer are those the result started.
TEST_F(ArticleReaderTest, RevalidatesTheSavedCopyAndReloadsOnlyChangedBytes) {
    const ChannelURL url = server.url(u"/post");
    const QByteArray saved = article("<p>Saved copy</p>");
    const QByteArray changed = article("<p>Changed copy</p>");
    const struct {
        const char* name;
        TestHTTPResponse response;
        QString shownText;
        bool reloads;
        PublicationArticleCache::Entry cachedAfter;
    } cases[] = {
        {"304", status(304), u"Saved copy"_s, false, {saved, u"\"v1\""_s}},
        {"identical bytes",
         htmlPage(saved, "\"v2\""),
         u"Saved copy"_s,
         false,
         {saved, u"\"v2\""_s}},
        {"new bytes", htmlPage(changed, "\"v3\""), u"Changed copy"_s, true, {changed, u"\"v3\""_s}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        cache.storeCachedArticle(saved, u"\"v1\""_s, url);
        const auto answer = std::make_shared<test_support::TestResponseGate>();
        TestHTTPResponse held = testCase.response;
        held.heldUntil = answer;
        server.route("/post", held);
        reader->resetReader();
        reader->showArticle(url, u"Nothing to show"_s);
        ASSERT_TRUE(waitForReveal());
        EXPECT_EQ(waitForPageText(u"Saved copy"_s), u"Saved copy"_s);
        EXPECT_EQ(statusText(), Reader::checkingMessage);
        const int loadsBefore = pageLoads;

        answer->open();
        ASSERT_TRUE(waitForStatus(Reader::upToDateMessage));
        EXPECT_FALSE(retryShown());
        EXPECT_EQ(cache.readCachedArticle(url), testCase.cachedAfter);
        EXPECT_EQ(waitForPageText(testCase.shownText), testCase.shownText);
        // "Up to date" goes by itself, well after the result was applied and any reload it
        // asked for had started.
        EXPECT_TRUE(spinEventLoopUntil([&] { return !statusShown(); }, 60s));
        EXPECT_EQ(pageLoads > loadsBefore, testCase.reloads);
        EXPECT_TRUE(reader->hasSelectedArticle());
        if (testCase.reloads) {
            ASSERT_TRUE(waitForReveal());
        }
    }
}

TEST_F(ArticleReaderTest, BlanksAGoneArticleAndAsksForARefreshUntilRetried) {
    const ChannelURL url = server.url(u"/post");
    cache.storeCachedArticle(article("<p>Saved copy</p>"), u"\"v1\""_s, url);
    server.route("/post", status(410));

    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForStatus(Reader::goneMessage));
    EXPECT_TRUE(retryShown());
    EXPECT_FALSE(reader->hasSelectedArticle());
    EXPECT_EQ(manager->refreshCount, 1);
    EXPECT_FALSE(cache.readCachedArticle(url).has_value());
    EXPECT_FALSE(reader->displayedURL().has_value());
    EXPECT_EQ(waitForPageText(QString()), QString());

    // Known to be gone: shown without asking the server again.
    server.clearRequests();
    selectionNotifications.clear();
    reader->showArticle(url, u"Nothing to show"_s);
    EXPECT_EQ(statusText(), Reader::goneMessage);
    EXPECT_TRUE(retryShown());
    EXPECT_EQ(selectionNotifications, (QList<bool>{false, true, false}));
    settle(300ms);
    EXPECT_EQ(server.requestCount(), 0);

    server.route("/post", htmlPage(article("<p>Back again</p>")));
    reader->statusOverlay()->actionButton()->click();
    EXPECT_EQ(statusText(), Reader::loadingMessage);
    EXPECT_TRUE(reader->hasSelectedArticle());
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(waitForPageText(u"Back again"_s), u"Back again"_s);
    EXPECT_EQ(manager->refreshCount, 1);
}

// Loads the reader's own blank page, as a reset does, while the reader has an article on the way.
void commitABlankPage(Reader& reader) {
    ArticleWebPage* page = reader.webView()->articlePage();
    const QUrl blank = reader.webProfile()->pages()->offer(addingPagePrefix({}, std::nullopt));
    page->allowNavigation(blank);
    page->load(blank);
}

TEST_F(ArticleReaderTest, ShowsTheArticleWhenABlankPageCommitsInItsPlace) {
    const ChannelURL url = server.url(u"/post");
    cache.storeCachedArticle(article("<p>Saved copy</p>"), u"\"v1\""_s, url);
    server.route("/post", status(304));

    // While the saved copy loads.
    reader->showArticle(url, u"Nothing to show"_s);
    commitABlankPage(*reader);
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(waitForPageText(u"Saved copy"_s), u"Saved copy"_s);

    // After it was shown.
    commitABlankPage(*reader);
    ASSERT_TRUE(spinEventLoopUntil([&] { return reader->pageOpacity() < 1.0; }, 60s));
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(waitForPageText(u"Saved copy"_s), u"Saved copy"_s);
    EXPECT_TRUE(reader->hasSelectedArticle());
    EXPECT_FALSE(retryShown());
}

// The user comes back to an article while its page is still loading: showing it again stops that
// page and loads it anew. On a busy machine the engine gets round to the stop only after the new
// load was asked for, drops that load with it, and reports just the old page as stopped. A stop
// sent right after the reader has asked for its load brings the engine to that state every time.
TEST_F(ArticleReaderTest, ShowsTheArticleWhenTheStopOfItsPreviousPageDropsItsLoad) {
    const ChannelURL url = server.url(u"/post");
    const QByteArray html = article("<p>Saved copy</p>");
    cache.storeCachedArticle(html, u"\"v1\""_s, url);
    server.route("/post", htmlPage(html, "\"v1\""));
    bool shownAgain = false;
    QObject::connect(
        page(), &QWebEnginePage::loadingChanged, &observer, [&](const QWebEngineLoadingInfo& info) {
            if (shownAgain || info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
                return;
            }
            shownAgain = true;
            reader->showArticle(url, u"Nothing to show"_s);
            page()->triggerAction(QWebEnginePage::Stop);
        });

    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    EXPECT_TRUE(shownAgain);
    EXPECT_EQ(waitForPageText(u"Saved copy"_s), u"Saved copy"_s);
    EXPECT_TRUE(reader->hasSelectedArticle());
    EXPECT_FALSE(retryShown());
}

// A host shows the same article again and again while its Channels refresh one after another.
TEST_F(ArticleReaderTest, ShowsTheArticleAfterBeingAskedForItSeveralTimesInARow) {
    const ChannelURL url = server.url(u"/post");
    const QByteArray html = article("<p>Saved copy</p>");
    cache.storeCachedArticle(html, u"\"v1\""_s, url);
    server.route("/post", htmlPage(html, "\"v1\""));
    for (int shown = 0; shown < 4; ++shown) {
        reader->showArticle(url, u"Nothing to show"_s);
        settle(std::chrono::milliseconds(shown * 5));
    }
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(waitForPageText(u"Saved copy"_s), u"Saved copy"_s);
    ASSERT_TRUE(waitForStatus(Reader::upToDateMessage));
    settle(500ms);
    EXPECT_EQ(reader->pageOpacity(), 1.0);
    EXPECT_EQ(pageText(page()), u"Saved copy"_s);
}

TEST_F(ArticleReaderTest, RendersASixMegabyteArticle) {
    const ChannelURL url = server.url(u"/long");
    const QByteArray paragraph = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing.</p>\n";
    const QByteArray body =
        paragraph.repeated(6 * 1024 * 1024 / paragraph.size() + 1) + "<p id=\"end\">The end.</p>";
    const QByteArray html = article(body);
    ASSERT_GT(html.size(), 6 * 1024 * 1024);
    server.route("/long", htmlPage(html));

    reader->showArticle(url, u"Nothing to show"_s);
    EXPECT_EQ(statusText(), Reader::loadingMessage);
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(evaluate(page(), u"document.getElementById('end').textContent"_s).toString(),
              u"The end."_s);
    EXPECT_EQ(evaluate(page(), u"document.getElementsByTagName('p').length"_s).toInt(),
              6 * 1024 * 1024 / paragraph.size() + 2);
}

// What a screen reader finds of the page as it walks the window's accessibility tree, once the
// desktop has said that one is running.
TEST_F(ArticleReaderTest, AScreenReaderReachesTheArticlesHeadingParagraphAndLinkFromTheWindow) {
    const ChannelURL url = server.url(u"/tides"_s);
    server.route("/tides", htmlPage(article("<h1>Tide tables</h1>"
                                            "<p>High water comes twice a day.</p>"
                                            "<p><a href=\"https://example.com/more\">More about "
                                            "tides</a></p>")));
    test_support::setAccessibilityActive(true);
    const auto inactive = qScopeGuard([] { test_support::setAccessibilityActive(false); });
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());

    QWidget& window = *reader->window();
    const auto find = [&window](QAccessible::Role role, const QString& text) {
        return test_support::holdsAccessibleNode(window, role, text);
    };
    EXPECT_TRUE(
        spinEventLoopUntil([&] { return find(QAccessible::Heading, u"Tide tables"_s); }, 60s));
    EXPECT_TRUE(find(QAccessible::Paragraph, u"High water comes twice a day."_s));
    EXPECT_TRUE(find(QAccessible::Link, u"More about tides"_s));
}

// A screen reader's view of a widget: its children and the child it says has the focus. The
// engine's interfaces (whose type information is hidden) may answer.
ORRISWEAVE_CALLS_HIDDEN_CLASSES std::vector<QAccessibleInterface*>
accessibleChildrenOf(QWidget* widget) {
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(widget);
    std::vector<QAccessibleInterface*> children;
    for (int i = 0; own != nullptr && i < own->childCount(); ++i) {
        children.push_back(own->child(i));
    }
    return children;
}

ORRISWEAVE_CALLS_HIDDEN_CLASSES QAccessibleInterface* accessibleFocusChildOf(QWidget* widget) {
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(widget);
    return own != nullptr ? own->focusChild() : nullptr;
}

// Where a screen reader looking for the focus finds it: on the page's document only while the
// article has the focus, not while a control beside it does.
TEST_F(ArticleReaderTest, ThePagesDocumentHasTheFocusOnlyWhileTheArticleHasIt) {
    const ChannelURL url = server.url(u"/tides"_s);
    server.route("/tides", htmlPage(article("<h1>Tide tables</h1>")));
    QPushButton elsewhere(u"Elsewhere"_s, reader.get());
    elsewhere.show();
    const test_support::AccessibilityEventRecorder screenReader;
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    QWidget& window = *reader->window();
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return test_support::holdsAccessibleNode(window, QAccessible::Heading, u"Tide"_s); },
        60s));

    using test_support::describeNode;
    using test_support::focusedAccessibleNodes;
    const std::vector<QAccessibleInterface*> children = accessibleChildrenOf(reader->webView());
    ASSERT_EQ(children.size(), 1u);
    QAccessibleInterface* document = children.front();
    const std::string documentNode = describeNode(document);
    ASSERT_NE(
        documentNode.find("role 0x" + QString::number(QAccessible::WebDocument, 16).toStdString()),
        std::string::npos)
        << documentNode;
    for (int round = 0; round < 2; ++round) {
        elsewhere.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(spinEventLoopUntil([&] { return elsewhere.hasFocus(); }));
        EXPECT_EQ(focusedAccessibleNodes(window),
                  std::vector{describeNode(QAccessible::queryAccessibleInterface(&elsewhere))});
        EXPECT_EQ(accessibleFocusChildOf(reader->webView()), nullptr);

        reader->webView()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(spinEventLoopUntil([&] { return reader->webView()->hasFocus(); }));
        EXPECT_THAT(focusedAccessibleNodes(window), testing::Contains(documentNode));
        EXPECT_EQ(accessibleFocusChildOf(reader->webView()), document);
    }
}

TEST_F(ArticleReaderTest, RunsNoScriptOfThePage) {
    const ChannelURL url = server.url(u"/post");
    server.route("/post",
                 htmlPage(article(
                     "<p>Static text</p>"
                     "<script>document.documentElement.setAttribute('data-ran', 'script')</script>"
                     "<img src=\"/missing.png\" "
                     "onerror=\"document.documentElement.setAttribute('data-ran', 'handler')\">"
                     "<noscript><p>Scripts are off</p></noscript>")));

    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    settle(300ms);
    EXPECT_EQ(pageText(page()), u"Static text\n\nScripts are off"_s);
    EXPECT_TRUE(evaluate(page(), u"String(document.documentElement.getAttribute('data-ran'))"_s)
                    .toString() == u"null"_s);
}

TEST_F(ArticleReaderTest, LoadsNoSubresourceOverPlainHTTP) {
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    const QByteArray plainImage =
        "http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/picture.png";
    const ChannelURL url = server.url(u"/channels/a/post");
    server.route("/channels/a/post",
                 htmlPage(article("<p>Pictures</p><img id=\"plain\" src=\"" + plainImage +
                                  "\"><link rel=\"stylesheet\" href=\"" + plainImage + "\">")));

    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    settle(500ms);
    EXPECT_FALSE(plain.hasPendingConnections());
    EXPECT_EQ(evaluate(page(), u"document.getElementById('plain').naturalWidth"_s).toInt(), 0);
}

// The profile's interceptor holds the line on its own, for a page without the reader's content
// policy.
TEST_F(ArticleReaderTest, InterceptorRefusesEveryRequestThatIsNotHTTPS) {
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    const QString plainImage =
        u"http://127.0.0.1:"_s + QString::number(plain.serverPort()) + u"/picture.png"_s;
    const QString secureImage = server.urlText(u"/secure.png");
    QList<QUrl> refused;
    QObject::connect(reader->webProfile()->interceptor(),
                     &ArticleRequestInterceptor::requestRefused, &observer,
                     [&](const QUrl& url) { refused.append(url); });
    QWebEnginePage bare(reader->webProfile());
    const QUrl pageAddress =
        reader->webProfile()->pages()->offer("<p>Pictures</p><img src=\"" + plainImage.toUtf8() +
                                             "\"><img src=\"" + secureImage.toUtf8() + "\">");
    bool loaded = false;
    QObject::connect(&bare, &QWebEnginePage::loadFinished, &observer, [&] { loaded = true; });
    bare.load(pageAddress);

    ASSERT_TRUE(spinEventLoopUntil([&] { return loaded && refused.contains(QUrl(plainImage)); }));
    settle(300ms);
    EXPECT_FALSE(plain.hasPendingConnections());
    EXPECT_FALSE(refused.contains(QUrl(secureImage)));
    EXPECT_FALSE(refused.contains(pageAddress));
}

TEST_F(ArticleReaderTest, OpensActivatedLinksOutsideAndStaysOnTheArticle) {
    const ChannelURL url = server.url(u"/channels/a/post");
    server.route("/channels/a/post", htmlPage(article(R"(
        <div style="font-size:30px;line-height:50px">
        <a id="away" href="https://example.org/elsewhere">Away</a><br>
        <a id="relative" href="other-post?page=2">Relative</a><br>
        <a id="fragment" href="#notes">Fragment</a><br>
        <a id="window" target="_blank" href="https://example.org/window">Window</a><br>
        <a id="plain" href="http://example.org/plain">Plain</a><br>
        <a id="mail" href="mailto:someone@example.org">Mail</a><br>
        <a id="user" href="https://user@example.org/private">User</a><br>
        <a id="file" href="file:///etc/passwd">File</a>
        </div>)")));
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    const QUrl pageAddress = page()->url();
    const QString text = pageText(page());

    const struct {
        const char* id;
        std::optional<QString> opened;
    } cases[] = {
        {"away", u"https://example.org/elsewhere"_s},
        {"relative", server.urlText(u"/channels/a/other-post?page=2")},
        {"fragment", url.absoluteString() + u"#notes"_s},
        {"window", u"https://example.org/window"_s},
        {"plain", u"http://example.org/plain"_s},
        {"mail", std::nullopt},
        {"user", std::nullopt},
        {"file", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.id);
        opener->opened.clear();
        clickElement(QString::fromLatin1(testCase.id));
        if (testCase.opened) {
            ASSERT_TRUE(spinEventLoopUntil([&] { return !opener->opened.isEmpty(); }));
            EXPECT_EQ(opener->opened, QList<QString>{*testCase.opened});
        } else {
            settle(500ms);
            EXPECT_TRUE(opener->opened.isEmpty());
        }
        EXPECT_EQ(page()->url(), pageAddress);
        EXPECT_EQ(pageText(page()), text);
        EXPECT_EQ(reader->displayedURL(), url);
    }
}

TEST_F(ArticleReaderTest, CancelsFormsWhateverTheirTarget) {
    const ChannelURL url = server.url(u"/channels/a/post");
    server.route("/channels/a/post", htmlPage(article(R"(
        <div style="font-size:30px;line-height:50px">
        <form action="https://other.example/collect" target="_blank">
          <input name="secret" value="typed-by-user"><button id="window-get">Send</button></form>
        <form action="https://other.example/collect" method="post" target="_blank">
          <input name="secret" value="typed-by-user"><button id="window-post">Send</button></form>
        <form action="https://other.example/collect">
          <input name="secret" value="typed-by-user"><button id="same-window">Send</button></form>
        <a id="window" target="_blank" href="https://example.org/window">Window</a>
        </div>)")));
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    const QUrl pageAddress = page()->url();

    for (const char* id : {"window-get", "window-post", "same-window"}) {
        SCOPED_TRACE(id);
        clickElement(QString::fromLatin1(id));
        settle(500ms);
        EXPECT_TRUE(opener->opened.isEmpty()) << opener->opened.value(0).toStdString();
        EXPECT_EQ(page()->url(), pageAddress);
        EXPECT_EQ(reader->displayedURL(), url);
    }
    // A link meant for a new window still opens outside.
    clickElement(u"window"_s);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !opener->opened.isEmpty(); }));
    EXPECT_EQ(opener->opened, QList<QString>{u"https://example.org/window"_s});
}

// Markup hidden in what only looks like a comment cannot put its own base ahead of the reader's.
TEST_F(ArticleReaderTest, KeepsTheArticlesAddressAsTheBaseOfItsLinks) {
    const ChannelURL url = server.url(u"/channels/a/post");
    for (const char* opening : {"<!-->", "<!--->"}) {
        SCOPED_TRACE(opening);
        server.route("/channels/a/post",
                     htmlPage(QByteArray(opening) +
                              "<base href=\"https://attacker.example/dir/\"><!-- end -->" +
                              article("<a id=\"next\" style=\"font-size:40px\" "
                                      "href=\"next-post\">Next</a>")));
        reader->showArticle(url, u"Nothing to show"_s);
        ASSERT_TRUE(waitForReveal());
        EXPECT_EQ(evaluate(page(), u"document.baseURI"_s).toString(), url.absoluteString());
        opener->opened.clear();
        clickElement(u"next"_s);
        ASSERT_TRUE(spinEventLoopUntil([&] { return !opener->opened.isEmpty(); }));
        EXPECT_EQ(opener->opened, QList<QString>{server.urlText(u"/channels/a/next-post")});
        cache.removeCachedArticle(url);
    }
}

TEST_F(ArticleReaderTest, StepsTheZoomWithinItsBoundsAndRemembersIt) {
    // Nothing is selected: no change, nothing written.
    reader->zoomIn();
    EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), 1.0);
    EXPECT_FALSE(preferences->contains(Reader::zoomKey));

    const ChannelURL url = server.url(u"/post");
    server.route("/post", htmlPage(article("<p>Zoomed</p>")));
    reader->showArticle(url, u"Nothing to show"_s);
    reader->zoomIn();
    EXPECT_NEAR(reader->webView()->zoomFactor(), 1.1, 1e-9);
    EXPECT_NEAR(preferences->value(Reader::zoomKey).toDouble(), 1.1, 1e-9);
    for (int step = 0; step < 12; ++step) {
        reader->zoomIn();
    }
    EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), Reader::largestZoom);
    EXPECT_DOUBLE_EQ(preferences->value(Reader::zoomKey).toDouble(), Reader::largestZoom);
    for (int step = 0; step < 16; ++step) {
        reader->zoomOut();
    }
    EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), Reader::smallestZoom);
    EXPECT_DOUBLE_EQ(preferences->value(Reader::zoomKey).toDouble(), Reader::smallestZoom);

    // The zoom carries over to the next article, and a new reader starts from the stored one.
    reader->resetReader();
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), Reader::smallestZoom);
    EXPECT_DOUBLE_EQ(makeReader()->webView()->zoomFactor(), Reader::smallestZoom);
    const struct {
        QVariant stored;
        double startZoom;
    } stored[] = {{1.5, 1.5}, {2.5, 1.0}, {0.5, 1.0}, {u"large"_s, 1.0}, {QVariant(), 1.0}};
    for (const auto& entry : stored) {
        preferences->setValue(Reader::zoomKey, entry.stored);
        EXPECT_DOUBLE_EQ(makeReader()->webView()->zoomFactor(), entry.startZoom);
    }

    // While the article is gone, zoom requests change nothing.
    preferences->setValue(Reader::zoomKey, 0.9);
    server.route("/post", status(404));
    reader->resetReader();
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForStatus(Reader::goneMessage));
    reader->zoomIn();
    EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), Reader::smallestZoom);
    EXPECT_DOUBLE_EQ(preferences->value(Reader::zoomKey).toDouble(), 0.9);
}

TEST_F(ArticleReaderTest, KeepsTheReadingPositionAcrossASwitchAndBack) {
    const ChannelURL first = server.url(u"/first");
    const ChannelURL second = server.url(u"/second");
    server.route("/first", htmlPage(article("<p>First</p><div style=\"height:6000px\"></div>")));
    server.route("/second", htmlPage(article("<p>Second</p>")));
    reader->webView()->setZoomFactor(1.5);

    reader->showArticle(first, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    evaluate(page(), u"window.scrollTo(0, 900)"_s);
    ASSERT_TRUE(spinEventLoopUntil([&] { return page()->scrollPosition().y() > 1000; }));

    reader->showArticle(second, u"Nothing to show"_s);
    EXPECT_NEAR(reader->offsets().value(first.absoluteString()), 900, 1);
    EXPECT_NEAR(
        preferences->value(Reader::offsetsKey).toMap().value(first.absoluteString()).toDouble(),
        900, 1);
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(waitForPageText(u"Second"_s), u"Second"_s);

    reader->showArticle(first, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    EXPECT_TRUE(spinEventLoopUntil(
        [&] { return std::abs(evaluate(page(), u"window.scrollY"_s).toDouble() - 900) <= 1; }));
    // Read back from the preferences by a reader made later.
    EXPECT_NEAR(makeReader()->offsets().value(first.absoluteString()), 900, 1);
}

// The window presents its selection again when something elsewhere changes (a Channel refreshed
// in the background, the reading state): the article being read is neither loaded nor checked
// again, and stays where it was read to. When the showing answers a refresh the user
// asked for, the article is checked as showing it does, and the new copy the check brings takes
// the old one's place where the reader was.
TEST_F(ArticleReaderTest, ShowingTheArticleOnScreenAgainChecksItOnlyForARequestedRefresh) {
    const ChannelURL url = server.url(u"/long");
    const QByteArray tail = "<div style=\"height:6000px\"></div>";
    const struct {
        const char* name;
        bool requested;
        QString shownAfter;
    } cases[] = {
        {"a change elsewhere", false, u"Long"_s},
        {"a refresh the user asked for", true, u"Longer"_s},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(restartReader({}));
        cache.removeCachedArticle(url);
        server.route("/long", htmlPage(article("<p>Long</p>" + tail), "\"v1\""));
        reader->showArticle(url, u"Nothing to show"_s);
        ASSERT_TRUE(waitForReveal());
        ASSERT_TRUE(spinEventLoopUntil([&] { return !statusShown(); }, 60s));
        evaluate(page(), u"window.scrollTo(0, 900)"_s);
        ASSERT_TRUE(waitForScrollY(900));
        server.route("/long", htmlPage(article("<p>Longer</p>" + tail), "\"v2\""));
        server.clearRequests();
        const int loadsBefore = pageLoads;

        reader->showArticle(url, u"Nothing to show"_s, testCase.requested);

        if (!testCase.requested) {
            // A page shown anew is covered at once, until it has loaded; a check says so at once.
            EXPECT_EQ(reader->pageOpacity(), 1.0);
            EXPECT_FALSE(statusShown());
            settle(500ms);
            EXPECT_EQ(pageLoads, loadsBefore);
            EXPECT_EQ(server.requestCount(), 0);
        } else {
            EXPECT_EQ(statusText(), Reader::checkingMessage);
            ASSERT_TRUE(waitForStatus(Reader::upToDateMessage));
            ASSERT_EQ(server.requestCount(), 1);
            EXPECT_EQ(server.requests().first().header("If-None-Match"), QByteArray("\"v1\""));
        }
        EXPECT_EQ(waitForPageText(testCase.shownAfter), testCase.shownAfter);
        ASSERT_TRUE(waitForReveal());
        EXPECT_TRUE(waitForScrollY(900)) << scrollY();
        EXPECT_TRUE(reader->hasSelectedArticle());
    }
}

// The page draws, and reports, a new position a moment after it moved; the reader is left before
// then, as when the sidebar is clicked right after the wheel turned the page.
TEST_F(ArticleReaderTest, SavesWhereThePageIsWhenLeftBeforeThePageReportedIt) {
    const ChannelURL url = server.url(u"/long");
    server.route("/long", htmlPage(article("<p>Long</p><div style=\"height:6000px\"></div>")));
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());

    page()->runJavaScript(u"window.scrollTo(0, 900)"_s, QWebEngineScript::ApplicationWorld);
    reader->resetReader();

    const auto stored = [&] {
        return preferences->value(Reader::offsetsKey).toMap().value(url.absoluteString());
    };
    EXPECT_TRUE(spinEventLoopUntil([&] { return std::abs(stored().toDouble() - 900) <= 1; }, 60s))
        << stored().toDouble();
    EXPECT_NEAR(reader->offsets().value(url.absoluteString()), 900, 1);
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    EXPECT_TRUE(spinEventLoopUntil(
        [&] { return std::abs(evaluate(page(), u"window.scrollY"_s).toDouble() - 900) <= 1; }));
}

// The reader turns the mouse wheel while the saved copy is being checked, and the check brings
// other bytes (the server makes the page anew for every request): the new copy takes the place of
// the saved one where the wheel left the page, and that position is kept on leaving. With an
// older position stored, the wheel turns while that one is being restored, and wins.
TEST_F(ArticleReaderTest, KeepsWhereTheWheelLeftThePageWhenTheCheckBringsNewBytes) {
    const ChannelURL url = server.url(u"/made");
    const QByteArray paragraphs =
        QByteArray("<p>Lorem ipsum dolor sit amet, consectetur adipiscing.</p>\n").repeated(3000);
    auto answer = std::make_shared<test_support::TestResponseGate>();
    int made = 0;
    server.route("/made", [&](const test_support::RecordedHTTPRequest&) {
        TestHTTPResponse response =
            htmlPage(article("<p>Made " + QByteArray::number(++made) + "</p>" + paragraphs));
        response.heldUntil = answer;
        return response;
    });
    // How far one notch moves the page, measured on the first page.
    double notch = 0;
    const struct {
        const char* name;
        std::optional<double> storedBefore;
    } cases[] = {{"no position stored", std::nullopt}, {"an older position stored", 300}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        cache.storeCachedArticle(article("<p>Saved copy</p>" + paragraphs), u"\"v1\""_s, url);
        QVariantMap offsets;
        if (testCase.storedBefore) {
            offsets.insert(url.absoluteString(), *testCase.storedBefore);
        }
        ASSERT_TRUE(restartReader(offsets));
        answer = std::make_shared<test_support::TestResponseGate>();

        reader->showArticle(url, u"Nothing to show"_s);
        ASSERT_TRUE(waitForReveal());
        ASSERT_TRUE(pageText(page()).startsWith(u"Saved copy"_s));
        const double start = testCase.storedBefore.value_or(0);
        ASSERT_TRUE(waitForScrollY(start)) << scrollY();
        if (notch == 0) {
            ASSERT_TRUE(test_support::turnWheel(reader->webView(), 1));
            ASSERT_TRUE(spinEventLoopUntil([&] { return scrollY() > start; }, 60s));
            notch = scrollY() - start;
            ASSERT_TRUE(test_support::turnWheel(reader->webView(), 39));
        } else {
            ASSERT_TRUE(test_support::turnWheel(reader->webView(), 40));
        }
        const double scrolled = start + 40 * notch;
        ASSERT_TRUE(waitForScrollY(scrolled)) << scrollY() << " for " << scrolled;

        answer->open();
        ASSERT_TRUE(waitForStatus(Reader::upToDateMessage));
        ASSERT_TRUE(
            spinEventLoopUntil([&] { return pageText(page()).startsWith(u"Made"_s); }, 60s));
        ASSERT_TRUE(waitForReveal());
        EXPECT_TRUE(waitForScrollY(scrolled)) << scrollY() << " for " << scrolled;

        reader->resetReader();
        EXPECT_TRUE(waitForStoredOffset(url, scrolled)) << storedOffset(url) << " for " << scrolled;
    }
}

// The page is too short for the stored position until its late content is laid out (as when its
// images arrive after the restore has given up). The restore sets the position a bounded number
// of times and then leaves the page alone: grown later, the page stays where it was. Untouched,
// the position stays the reader's, and leaving stores it rather than where the short page was.
// Once the user turns the wheel, the restore is over and the page is theirs: it stays where the
// wheel left it.
TEST_F(ArticleReaderTest, RestoresAPositionForABoundedTimeAndKeepsItUntilTheUserMovesThePage) {
    const ChannelURL url = server.url(u"/late");
    // Without scripts only style can lengthen the page later: the second block takes its height
    // well after the restore's attempts are over.
    server.route("/late", htmlPage("<!DOCTYPE html><html lang=\"en\"><head><title>Late</title>"
                                   "<style>@keyframes late{to{height:8000px}}</style></head><body>"
                                   "<p>Late</p><div style=\"height:2000px\"></div><div "
                                   "style=\"height:0;animation:late 1ms 4s forwards\"></div>"
                                   "</body></html>"));
    const auto pageHeight = [&] {
        return evaluate(page(), u"document.documentElement.scrollHeight"_s).toDouble();
    };
    const struct {
        const char* name;
        int notchesUp;
    } cases[] = {{"untouched", 0}, {"the wheel turned", 5}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(restartReader({{url.absoluteString(), 3000.0}}));

        reader->showArticle(url, u"Nothing to show"_s);
        ASSERT_TRUE(waitForReveal());
        // As far down as the short page goes.
        const double end = evaluate(page(), u"document.documentElement.scrollHeight - "
                                            u"window.innerHeight"_s)
                               .toDouble();
        ASSERT_LT(end, 3000);
        ASSERT_TRUE(waitForScrollY(end)) << scrollY() << " for " << end;
        double expected = 3000;
        double left = end;
        if (testCase.notchesUp > 0) {
            ASSERT_TRUE(test_support::turnWheel(reader->webView(), -testCase.notchesUp));
            EXPECT_FALSE(reader->isRestoringReadingPosition());
            // The wheel scrolls smoothly, a frame at a time: two readings within one frame agree
            // while the page still moves. It has come to rest once its position stays put for a
            // while, and stays so when the wait asks once more as it ends.
            double last = -1;
            QElapsedTimer still;
            bool settled = false;
            ASSERT_TRUE(spinEventLoopUntil([&] {
                if (settled) {
                    return true;
                }
                const double now = scrollY();
                if (now != last) {
                    last = now;
                    still.start();
                    return false;
                }
                settled = now < end - 1 && still.elapsed() >= 300;
                return settled;
            }));
            expected = last;
            left = last;
        }
        ASSERT_TRUE(spinEventLoopUntil([&] { return !reader->isRestoringReadingPosition(); }, 60s));
        ASSERT_LT(pageHeight(), 8000) << "the page grew before the restore was over";

        // Once the web view knows the page's new size, the reader has seen it too; a scroll it
        // asked for then runs before the script that reads the position.
        ASSERT_TRUE(
            spinEventLoopUntil([&] { return page()->contentsSize().height() > 8000; }, 60s));
        EXPECT_NEAR(scrollY(), left, 1);
        reader->resetReader();
        EXPECT_TRUE(waitForStoredOffset(url, expected)) << storedOffset(url) << " for " << expected;
    }
}

// As when the user switches to another interface and back, and the host presents the article
// again while its saved copy is still loading.
TEST_F(ArticleReaderTest, KeepsTheReadingPositionWhenItsInterfaceIsSwitchedAwayAndBack) {
    const ChannelURL url = server.url(u"/long");
    const QByteArray paragraph = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing.</p>\n";
    server.route("/long", htmlPage(article(paragraph.repeated(50'000))));
    QWidget interface;
    interface.resize(900, 700);
    auto* layout = new QVBoxLayout(&interface);
    layout->addWidget(reader.get());
    const auto release = qScopeGuard([&] { reader->setParent(nullptr); });
    ASSERT_TRUE(test_support::showAndExpose(&interface));

    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());
    // The reader scrolls with the mouse wheel.
    QWidget* pageWidget = reader->webView()->focusProxy();
    ASSERT_NE(pageWidget, nullptr);
    const QPointF inside(200, 200);
    QWheelEvent wheel(inside, pageWidget->mapToGlobal(inside), QPoint(), QPoint(0, -120 * 8),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pageWidget, &wheel);
    double scrolled = 0;
    ASSERT_TRUE(spinEventLoopUntil([&] {
        const double now = evaluate(page(), u"window.scrollY"_s).toDouble();
        const bool settled = now > 100 && now == scrolled;
        scrolled = now;
        return settled;
    }));
    settle(300ms);
    interface.hide();
    const auto stored = [&] {
        return preferences->value(Reader::offsetsKey).toMap().value(url.absoluteString());
    };
    EXPECT_NEAR(stored().toDouble(), scrolled, 1);

    interface.show();
    reader->showArticle(url, u"Nothing to show"_s);
    // The saved copy's page has replaced the blank one but is not on screen yet.
    ASSERT_TRUE(spinEventLoopUntil([&] { return pageText(page()).startsWith(u"Lorem"_s); }, 60s));
    reader->showArticle(url, u"Nothing to show"_s);
    EXPECT_NEAR(stored().toDouble(), scrolled, 1);
    ASSERT_TRUE(waitForReveal());
    EXPECT_TRUE(spinEventLoopUntil([&] {
        return std::abs(evaluate(page(), u"window.scrollY"_s).toDouble() - scrolled) <= 1;
    }));

    // And after a restart.
    reader.reset();
    EXPECT_NEAR(makeReader()->offsets().value(url.absoluteString()), scrolled, 1);
    reader = makeReader();
}

TEST_F(ArticleReaderTest, WaitsOutARetryDeadline) {
    const ManualClock clock;
    reader->setClock(clock.function());
    const ChannelURL url = server.url(u"/post");
    server.route("/post", status(503).withHeader("Retry-After", "30"));

    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForStatus(Reader::loadFailureMessage));
    EXPECT_TRUE(retryShown());
    EXPECT_TRUE(reader->hasSelectedArticle());
    EXPECT_EQ(server.requestCount(), 1);

    // Before the deadline neither Retry nor showing the article again asks the server.
    clock.advance(29s);
    reader->retryArticle();
    EXPECT_EQ(statusText(), Reader::loadFailureMessage);
    reader->showArticle(url, u"Nothing to show"_s);
    EXPECT_EQ(statusText(), Reader::retryShortlyMessage);
    EXPECT_TRUE(retryShown());
    cache.storeCachedArticle(article("<p>Saved</p>"), std::nullopt, url);
    reader->showArticle(url, u"Nothing to show"_s);
    EXPECT_EQ(statusText(), Reader::savedRetryShortlyMessage);
    settle(200ms);
    EXPECT_EQ(server.requestCount(), 1);

    clock.advance(2s);
    server.route("/post", htmlPage(article("<p>Fresh</p>")));
    reader->retryArticle();
    EXPECT_EQ(statusText(), Reader::checkingMessage);
    EXPECT_FALSE(retryShown());
    ASSERT_TRUE(waitForStatus(Reader::upToDateMessage));
    EXPECT_EQ(waitForPageText(u"Fresh"_s), u"Fresh"_s);
}

TEST_F(ArticleReaderTest, ShowsTheHostsMessageForAnUnusableEndpoint) {
    const std::optional<ChannelURL> endpoints[] = {
        std::nullopt,
        address(u"http://example.org/post"_s),
        address(u"https://user@example.org/post"_s),
        address(u"https://example.org/post#part"_s),
        address(u"/relative/post"_s),
    };
    for (const auto& endpoint : endpoints) {
        SCOPED_TRACE(endpoint ? endpoint->absoluteString().toStdString() : "none");
        selectionNotifications.clear();
        reader->showArticle(endpoint, u"Article unavailable."_s);
        EXPECT_EQ(statusText(), u"Article unavailable."_s);
        EXPECT_TRUE(statusShown());
        EXPECT_FALSE(retryShown());
        EXPECT_FALSE(reader->hasSelectedArticle());
        EXPECT_EQ(selectionNotifications, QList<bool>{false});
        reader->zoomIn();
        EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), 1.0);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ArticleReaderTest, DropsTheResultOfAnArticleItHasLeft) {
    const ChannelURL url = server.url(u"/slow");
    TestHTTPResponse slow = htmlPage(article("<p>Late</p>"));
    slow.pieceSize = 16;
    slow.pieceDelay = 50ms;
    server.route("/slow", slow);

    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return server.requestCount() >= 1; }, std::chrono::minutes(2)));
    reader->resetReader();
    settle(1500ms);
    EXPECT_FALSE(cache.readCachedArticle(url).has_value());
    EXPECT_FALSE(statusShown());
    EXPECT_FALSE(reader->displayedURL().has_value());
}

TEST_F(ArticleReaderTest, ResetsWhenHidden) {
    const ChannelURL url = server.url(u"/post");
    server.route("/post", htmlPage(article("<p>Shown</p>")));
    reader->showArticle(url, u"Nothing to show"_s);
    ASSERT_TRUE(waitForReveal());

    reader->hide();
    EXPECT_FALSE(reader->hasSelectedArticle());
    EXPECT_FALSE(reader->endpoint().has_value());
    EXPECT_FALSE(statusShown());
    EXPECT_EQ(reader->pageOpacity(), 0.0);
    EXPECT_EQ(waitForPageText(QString()), QString());
}

} // namespace
} // namespace orrisweave
