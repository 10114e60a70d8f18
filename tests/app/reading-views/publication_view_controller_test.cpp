/*
 * Tests the publication surface, a list of posts with an article reader, fed by a snapshot and a
 * test HTTPS server. publicationSnapshot supplies three posts in two views, and the fixture's show
 * hands one view to the controller. Tests then click, press keys, show again or rebuild the
 * controller, and compare the rows, the reader's address, the server's requests and the stored
 * selections. Articles and images arrive later, so those checks spin the event loop, while effects
 * that must be immediate are checked without a wait. The last tests check that dates do not shift
 * with the time zone.
 */
#include "app/collections/reader_image_view.h"
#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/publication_date_text.h"
#include "app/reading-views/publication_post_cell_view.h"
#include "app/reading-views/publication_post_list.h"
#include "app/reading-views/publication_view_controller.h"
#include "app/shell/reader_status_overlay.h"
#include "core/model/decoding/content_page_resources.h"
#include "tests/app/reading-views/article_reader_test_support.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/snapshot_fixtures.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"

#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <time.h>
#include <unicode/timezone.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace reading_views_test;
using namespace reading_test;
using test_support::spinEventLoopUntil;

// Fixed identifiers, so two snapshots built separately agree on them. The tests of remembered
// posts need that, since a post is found again by its id.
const QUuid channelID = uuid(1);
const QUuid postTypeID = uuid(10);
const QUuid spring = uuid(21);
const QUuid summer = uuid(22);
const QUuid winter = uuid(23);
const QUuid firstViewID = uuid(50);
const QUuid secondViewID = uuid(51);

// An incomplete post lacks the summary and image fields altogether instead of holding blanks. The
// date goes in as plain text, so a test may pass a form that the date line shows unchanged.
Values postValues(const QString& title, const QString& date, bool complete) {
    Values values = {
        {u"title"_s, text(title)},
        {u"date"_s, text(date)},
        {u"body"_s, text(u"<p>Body</p>"_s)},
        {u"published"_s, JSONValue::boolean(true)},
    };
    if (complete) {
        values.emplace_back(u"summary"_s, text(title + u" in brief"_s));
        // This address is compared but not opened, since RecordingImageLoader fails before any
        // transfer.
        values.emplace_back(u"image"_s, text(u"https://127.0.0.1:9/"_s + title + u".png"_s));
    }
    return values;
}

// Three posts in the first view's collection, two of them in the second view's.
std::unique_ptr<ChannelSnapshot> publicationSnapshot(bool withSpring = true) {
    auto snapshot = std::make_unique<ChannelSnapshot>();
    snapshot->channel.id = channelID;
    const ChannelObjectType type = postSchema(postTypeID, 1);
    snapshot->objectTypes = {type};
    snapshot->records = {
        record(spring, type, postValues(u"Spring"_s, u"2024-03-05"_s, true)),
        record(summer, type, postValues(u"Summer"_s, u"2024-05-01"_s, true)),
        record(winter, type, postValues(u"Winter"_s, u"2023-12-31T08:00:00Z"_s, false)),
    };
    // With spring put in front the collection reads Spring, Summer, Winter, which is not the order
    // by date, so a list that kept the order of placement would fail. Without spring the record
    // still exists and the second view still places it; just the first view loses the post.
    std::vector<ChannelPlacement> first = {ChannelPlacement::record(uuid(42), summer),
                                           ChannelPlacement::record(uuid(43), winter)};
    if (withSpring) {
        first.insert(first.begin(), ChannelPlacement::record(uuid(41), spring));
    }
    snapshot->collections = {
        collection(uuid(30), std::move(first)),
        collection(uuid(31), {ChannelPlacement::record(uuid(44), winter),
                              ChannelPlacement::record(uuid(45), spring)}),
    };
    snapshot->views = {view(firstViewID, ChannelViewKind::publication, uuid(30)),
                       view(secondViewID, ChannelViewKind::publication, uuid(31))};
    return snapshot;
}

// Records the images asked for and has none.
class RecordingImageLoader final : public ReaderImageLoading {
public:
    QCoro::Task<QPixmap> load(ChannelURL url, int pixelSize, TaskCancellationHandle) override {
        // Noted before the failure, so a test can still see what was asked for.
        requests.append({url.absoluteString(), pixelSize});
        throw std::runtime_error("no images in this test");
        // Not reached, but it makes this function a coroutine. The exception is therefore kept in
        // the task and meets the caller when it awaits the result, as a failed download would,
        // instead of escaping from the call itself.
        co_return QPixmap();
    }

    // Address and pixel size of the requests, in the order they came.
    QList<QPair<QString, int>> requests;
};

class PublicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Answers any path with a page that names it, so the tests need no route per post.
        server.setFallback([](const test_support::RecordedHTTPRequest& request) {
            return test_support::TestHTTPResponse::withBody(200, "<!DOCTYPE html><p>Article " +
                                                                     request.path + "</p>")
                .withHeader("Content-Type", "text/html");
        });
        controller = makeController();
        controller->resize(1000, 700);
        ASSERT_TRUE(test_support::showAndExpose(controller.get()));
    }

    void TearDown() override {
        // makeController changes the default locale of the whole process. It is set back here so
        // that later tests do not run in US English.
        QLocale::setDefault(QLocale::c());
        // Transfers still running end, and their network access goes, before the server does.
        controller.reset();
        settle(100ms);
    }

    // Controllers made here share the preferences, the cache folder and the image loader. A second
    // one therefore finds what the first one stored, which is how a test plays a restart of the
    // app.
    std::unique_ptr<PublicationViewController> makeController() {
        // Fixes the form of the dates, such as May 1, 2024, whatever the machine's own locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto made = std::make_unique<PublicationViewController>(
            preferences, PublicationArticleCache(folder.filePath(u"Articles"_s)),
            server.clientConfiguration());
        made->setImageLoader(images);
        return made;
    }

    // The view is dereferenced without a check, so viewID must be in the snapshot.
    void show(const ChannelSnapshot& snapshot, const QUuid& viewID,
              std::optional<ChannelURL> manifest) {
        controller->showPublication(snapshot, *snapshot.viewWithID(viewID), manifest);
    }

    // Gives the address the reader should hold for a post. The result is dereferenced, so the post
    // must have an address in that view.
    ChannelURL postURL(const ChannelSnapshot& snapshot, const QUuid& viewID, const QUuid& post) {
        return *ChannelArticleEndpoints::postURL(snapshot, *snapshot.viewWithID(viewID), post,
                                                 manifest);
    }

    QList<QString> titles() const {
        QList<QString> result;
        for (const ChannelPost& post : controller->posts()) {
            result.append(post.title);
        }
        return result;
    }

    QString statusText() const {
        return controller->articleReader()->statusOverlay()->messageLabel()->text();
    }

    // Reads the settings and not the controller, so a test sees what a later start would find
    // there.
    QHash<QString, QString> storedSelections() const {
        QHash<QString, QString> stored;
        const QVariantMap map = preferences->value(u"PublicationSelections"_s).toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
            stored.insert(entry.key(), entry.value().toString());
        }
        return stored;
    }

    // visualRect is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list. The row has to be scrolled into view.
    void clickRow(int row) {
        PublicationPostList* list = controller->postsList();
        test_support::clickAt(list->viewport(),
                              list->visualRect(list->model()->index(row, 0)).center());
    }

    // The order carries dependencies: manifest is taken from server, and preferences from folder.
    // The controller comes last and stays empty until SetUp, after everything it is built from.
    QTemporaryDir folder;
    test_support::HTTPSTestServer server;
    ChannelURL manifest = server.url(u"/published/@coast/manifest.json");
    std::shared_ptr<QSettings> preferences = testPreferences(folder);
    std::unique_ptr<ChannelSnapshot> snapshot = publicationSnapshot();
    std::shared_ptr<RecordingImageLoader> images = std::make_shared<RecordingImageLoader>();
    std::unique_ptr<PublicationViewController> controller;
};

TEST_F(PublicationTest, ListsThePostsNewestFirstInRowsThatShowTheirParts) {
    show(*snapshot, firstViewID, manifest);
    // The order is by date, newest first. Winter's date carries a time of day and is still placed
    // correctly, after the two of 2024.
    EXPECT_EQ(titles(), (QList<QString>{u"Summer"_s, u"Spring"_s, u"Winter"_s}));
    PublicationPostList* list = controller->postsList();
    EXPECT_EQ(list->objectName(), u"publication-posts"_s);
    EXPECT_EQ(list->visualRect(list->model()->index(1, 0)).height(),
              PublicationPostList::rowHeight);

    // Winter's row is the odd one: its date has a time of day and is shown as written, and it has
    // neither summary nor image.
    const struct {
        int row;
        QString name;
        QString summary;
        QString date;
        bool hasImage;
    } rows[] = {
        {0, u"publication-post-"_s + upperCaseUUIDText(summer), u"Summer in brief"_s,
         u"May 1, 2024"_s, true},
        {1, u"publication-post-"_s + upperCaseUUIDText(spring), u"Spring in brief"_s,
         u"Mar 5, 2024"_s, true},
        {2, u"publication-post-"_s + upperCaseUUIDText(winter), QString(),
         u"2023-12-31T08:00:00Z"_s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        PublicationPostCellView* cell = list->cellView(row.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->objectName(), row.name);
        EXPECT_EQ(cell->titleLabel()->text(), titles().at(row.row));
        EXPECT_EQ(cell->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(cell->summaryLabel()->text(), row.summary);
        EXPECT_EQ(cell->dateLabel()->text(), row.date);
        // isVisibleTo asks about the label within its cell, so the answer does not depend on the
        // window being on screen.
        EXPECT_EQ(cell->summaryLabel()->isVisibleTo(cell), !row.summary.isEmpty());
        EXPECT_EQ(cell->imageView()->publishedURL().has_value(), row.hasImage);
        // The check goes one way. An image that has an address may be hidden as well, because
        // loading fails in this fixture and a failed image gives up its place.
        if (!row.hasImage) {
            EXPECT_FALSE(cell->imageView()->isVisibleTo(cell));
        }
        EXPECT_EQ(cell->imageView()->pixelSize(), PublicationPostCellView::imagePixelSize);
        EXPECT_EQ(cell->imageView()->targetID(), std::optional(controller->posts()[row.row].id));
    }
    // The rows on screen ask for their images at twice their size.
    EXPECT_TRUE(spinEventLoopUntil([&] { return images->requests.size() == 2; }));
    // Two requests and not three, since Winter has no image. Their order is not fixed, so the test
    // just looks for both.
    EXPECT_TRUE(images->requests.contains(qMakePair(u"https://127.0.0.1:9/Summer.png"_s, 144)));
    EXPECT_TRUE(images->requests.contains(qMakePair(u"https://127.0.0.1:9/Spring.png"_s, 144)));
}

TEST_F(PublicationTest, TheSelectedRowsTextsReadWellOnTheSelectionColour) {
    show(*snapshot, firstViewID, manifest);
    clickRow(0);
    PublicationPostList* list = controller->postsList();
    ASSERT_EQ(list->selectedRow(), 0);
    // Taken from the list's own palette, so the test follows whatever theme is in use.
    const QColor selection = list->palette().color(QPalette::Highlight);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        PublicationPostCellView* cell = list->cellView(row);
        ASSERT_NE(cell, nullptr);
        // On the selected row against the selection colour, elsewhere against the list's base.
        const QColor under = row == 0 ? selection : list->palette().color(QPalette::Base);
        for (QLabel* label : {cell->titleLabel(), cell->summaryLabel(), cell->dateLabel()}) {
            QColor shown = label->palette().color(label->foregroundRole());
            // Contrast is defined for opaque colours, so a translucent text colour is first
            // blended with what lies under it. Per channel this is under + (shown - under) *
            // alpha: 0.2 under, 1.0 shown and an alpha of 0.5 give 0.6.
            shown = QColor::fromRgbF(
                under.redF() + (shown.redF() - under.redF()) * shown.alphaF(),
                under.greenF() + (shown.greenF() - under.greenF()) * shown.alphaF(),
                under.blueF() + (shown.blueF() - under.blueF()) * shown.alphaF());
            if (row == 0) {
                // 4.5 to 1 is the WCAG AA minimum for text of normal size.
                EXPECT_GE(test_support::wcagContrast(shown, under), 4.5)
                    << label->objectName().toStdString();
            } else {
                // Rows off the selection keep their own colours.
                EXPECT_EQ(label->palette().color(label->foregroundRole()),
                          list->palette().color(label->foregroundRole()))
                    << label->objectName().toStdString();
            }
        }
    }
}

TEST_F(PublicationTest, RowsCloseUpOverAnImageThatFailedAndAMissingSummary) {
    show(*snapshot, firstViewID, manifest);
    PublicationPostList* list = controller->postsList();
    // Summer's image fails to load (this loader has none); Winter has neither image nor summary.
    PublicationPostCellView* summer = list->cellView(0);
    PublicationPostCellView* winter = list->cellView(2);
    ASSERT_NE(summer, nullptr);
    ASSERT_NE(winter, nullptr);
    // The row can close up after the load has failed, so the failure is awaited before the layout
    // is looked at.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return summer->imageView()->state() == ReaderImageView::State::unavailable; }));
    // The title's move may lag behind the change of state, so it gets a wait of its own. Winter
    // never had an image, so its title marks the right place without a fixed number of pixels.
    EXPECT_TRUE(spinEventLoopUntil([&] {
        return summer->titleLabel()->x() == winter->titleLabel()->x();
    })) << summer->titleLabel()->x()
        << " against " << winter->titleLabel()->x();
    EXPECT_FALSE(summer->imageView()->isVisibleTo(summer));

    EXPECT_FALSE(winter->summaryLabel()->isVisibleTo(winter));
    // The gap from the title's bottom edge to the date must be smaller than one date line. A
    // hidden summary that kept its space would make it larger.
    const QRect title = winter->titleLabel()->geometry();
    // The date follows the title with no empty line between them.
    EXPECT_LT(winter->dateLabel()->y() - title.bottom(), winter->dateLabel()->height());
}

TEST_F(PublicationTest, RemembersTheShownPostPerViewAcrossRestarts) {
    const QString firstKey = PublicationViewController::sessionKeyFor(channelID, firstViewID);
    const QString secondKey = PublicationViewController::sessionKeyFor(channelID, secondViewID);
    // The Channel comes first, then the view, both in upper case. The key is kept in the
    // preferences, so another format would lose the posts users have stored.
    EXPECT_EQ(firstKey, upperCaseUUIDText(channelID) + u"/"_s + upperCaseUUIDText(firstViewID));

    // No memory: the first row, asked for once.
    show(*snapshot, firstViewID, manifest);
    EXPECT_EQ(controller->postsList()->selectedRow(), 0);
    EXPECT_EQ(controller->articleReader()->endpoint(), postURL(*snapshot, firstViewID, summer));
    // The fallback to the first row is stored like a choice of the user's.
    EXPECT_EQ(storedSelections().value(firstKey), upperCaseUUIDText(summer));
    const QByteArray summerPath = postURL(*snapshot, firstViewID, summer).path().toUtf8();
    ASSERT_TRUE(spinEventLoopUntil([&] { return statusText() == u"Up to date"_s; }, 20s));
    // Exactly one request, so selecting the first row and showing its article did not load it
    // twice.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, summerPath);

    // The user picks another post.
    clickRow(1);
    EXPECT_EQ(controller->postsList()->selectedRow(), 1);
    // Expected right after the click, whereas the key tests below have to wait for the endpoint to
    // move.
    EXPECT_EQ(controller->articleReader()->endpoint(), postURL(*snapshot, firstViewID, spring));
    EXPECT_EQ(storedSelections().value(firstKey), upperCaseUUIDText(spring));

    // Another view of the Channel has a memory of its own.
    show(*snapshot, secondViewID, manifest);
    EXPECT_EQ(titles(), (QList<QString>{u"Spring"_s, u"Winter"_s}));
    EXPECT_EQ(controller->postsList()->selectedRow(), 0);
    clickRow(1);
    EXPECT_EQ(storedSelections().value(secondKey), upperCaseUUIDText(winter));
    // The click in the second view must not have touched the first view's entry.
    EXPECT_EQ(storedSelections().value(firstKey), upperCaseUUIDText(spring));

    // A refreshed snapshot of the first view, and a later start, find the post again.
    const std::unique_ptr<ChannelSnapshot> refreshed = publicationSnapshot();
    // A different object with the same ids: the post is found by its id, not by its address in
    // memory.
    show(*refreshed, firstViewID, manifest);
    EXPECT_EQ(controller->postsList()->selectedRow(), 1);
    // The new controller is complete before the assignment destroys the old one. It is neither
    // resized nor shown, since selection and endpoint do not need a window on screen.
    controller = makeController();
    show(*refreshed, secondViewID, manifest);
    EXPECT_EQ(controller->postsList()->selectedRow(), 1);
    EXPECT_EQ(controller->articleReader()->endpoint(), postURL(*refreshed, secondViewID, winter));

    // The publisher removed the remembered post: the first row takes its place.
    const std::unique_ptr<ChannelSnapshot> withoutSpring = publicationSnapshot(false);
    show(*withoutSpring, firstViewID, manifest);
    EXPECT_EQ(controller->postsList()->selectedRow(), 0);
    // The replacement is stored over the lost post, so Summer would stay selected even if Spring
    // came back.
    EXPECT_EQ(storedSelections().value(firstKey), upperCaseUUIDText(summer));
}

TEST_F(PublicationTest, ShowsNoPostsOrAnUnavailableArticleWhenThereIsNothingToRead) {
    // Without a manifest address every post is listed, but none has an article.
    show(*snapshot, firstViewID, std::nullopt);
    EXPECT_EQ(titles().size(), 3);
    EXPECT_EQ(statusText(), u"Article unavailable."_s);
    // Picking another row must not change the message, since the missing manifest address affects
    // all posts alike.
    clickRow(2);
    EXPECT_EQ(statusText(), u"Article unavailable."_s);
    EXPECT_FALSE(controller->articleReader()->hasSelectedArticle());

    // The user clears the selection: no post is shown although the list has posts.
    controller->postsList()->selectionModel()->clearSelection();
    EXPECT_EQ(statusText(), u"No posts"_s);

    // A view that breaks the publication contract lists nothing.
    std::unique_ptr<ChannelSnapshot> broken = publicationSnapshot();
    // The snapshot has collections 30 and 31 only, so this view starts at one that does not exist.
    broken->views.front().startCollectionID = uuid(99);
    show(*broken, firstViewID, manifest);
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_FALSE(controller->postsList()->selectedRow().has_value());
    EXPECT_EQ(statusText(), u"No posts"_s);
    // A pause before the count, so that a request sent late by any step above would still be seen.
    settle(200ms);
    EXPECT_EQ(server.requestCount(), 0);
}

// A move of the keyboard is spoken with the key: the row's focus event goes out before its
// article is asked for. A second key straight after the first speaks its row too, and only its
// own article is loaded.
TEST_F(PublicationTest, AKeyInThePostsIsSpokenBeforeItsArticleLoads) {
    show(*snapshot, firstViewID, manifest);
    ASSERT_TRUE(spinEventLoopUntil([&] { return statusText() == u"Up to date"_s; }, 20s));
    PublicationPostList* list = controller->postsList();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinEventLoopUntil([&] { return list->hasFocus(); }));
    // Starts after the list has the focus, so the event of gaining it is not among the two
    // expected below.
    test_support::AccessibilityEventRecorder recorder;
    // The paths of the requests so far. Computed anew on each call, so it can be used inside a
    // wait.
    const auto paths = [&] {
        QList<QByteArray> asked;
        for (const test_support::RecordedHTTPRequest& request : server.requests()) {
            asked.append(request.path);
        }
        return asked;
    };
    const auto pathOf = [&](const QUuid& post) {
        return postURL(*snapshot, firstViewID, post).path().toUtf8();
    };

    // Summer, then Spring and Winter in quick succession.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    std::vector<test_support::AccessibilityEvent> focus =
        recorder.eventsOf(QAccessible::Focus, list);
    // ASSERT, because the next lines index into the vector.
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[0].name, u"Spring"_s) << test_support::describe(focus[0]);
    EXPECT_EQ(focus[1].name, u"Winter"_s) << test_support::describe(focus[1]);
    // Both keys have been spoken, yet the reader still holds the first article.
    EXPECT_EQ(controller->articleReader()->endpoint(), postURL(*snapshot, firstViewID, summer));
    ASSERT_TRUE(spinEventLoopUntil([&] {
        return controller->articleReader()->endpoint() == postURL(*snapshot, firstViewID, winter);
    }));
    ASSERT_TRUE(spinEventLoopUntil([&] { return paths().contains(pathOf(winter)); }, 20s));
    // Winter's request has arrived. Spring's key came earlier, so a load for it would have been
    // started before and show up here.
    EXPECT_FALSE(paths().contains(pathOf(spring)));
    EXPECT_EQ(storedSelections().value(controller->sessionKey()), upperCaseUUIDText(winter));

    // One key: spoken at once, loaded after.
    recorder.clear();
    QTest::keyClick(list, Qt::Key_Up);
    focus = recorder.eventsOf(QAccessible::Focus, list);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].name, u"Spring"_s) << test_support::describe(focus[0]);
    // Before the move reports anything else.
    EXPECT_EQ(recorder.events().front().type, QAccessible::Focus)
        << test_support::describe(recorder.events().front());
    // The focus event is already recorded while the reader still has the old article, which fixes
    // the order of the two.
    EXPECT_EQ(controller->articleReader()->endpoint(), postURL(*snapshot, firstViewID, winter));
    EXPECT_TRUE(spinEventLoopUntil([&] {
        return controller->articleReader()->endpoint() == postURL(*snapshot, firstViewID, spring);
    }));
}

// The post a key moves to is remembered and written at once; only its article waits for the
// keys to rest. Showing the Publication again meanwhile, as the content area does after every
// reading-state change, keeps the key's post: it stays selected, and its article loads then.
TEST_F(PublicationTest, AKeysPostIsRememberedAtOnceAndShowingThePublicationAgainKeepsIt) {
    show(*snapshot, firstViewID, manifest);
    ASSERT_TRUE(spinEventLoopUntil([&] { return statusText() == u"Up to date"_s; }, 20s));
    PublicationPostList* list = controller->postsList();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinEventLoopUntil([&] { return list->hasFocus(); }));
    // The keys rest until the test says so.
    controller->setKeyRestTime(24h);

    QTest::keyClick(list, Qt::Key_Down);
    // With a rest time of a day no delayed step can have run, so this was stored by the key press
    // itself.
    EXPECT_EQ(storedSelections().value(controller->sessionKey()), upperCaseUUIDText(spring));
    // The controller's own memory and the settings must agree.
    EXPECT_EQ(controller->selections().value(controller->sessionKey()), spring);
    EXPECT_EQ(controller->articleReader()->endpoint(), postURL(*snapshot, firstViewID, summer));
    ASSERT_TRUE(controller->isPostLoadPending());

    show(*snapshot, firstViewID, manifest);
    // Showing again settles the waiting load: nothing stays pending, and the reader goes straight
    // to the key's post. A load left pending could fire later for a post no longer selected.
    EXPECT_FALSE(controller->isPostLoadPending());
    EXPECT_EQ(list->selectedRow(), std::optional<int>(1));
    EXPECT_EQ(controller->articleReader()->endpoint(), postURL(*snapshot, firstViewID, spring));
    EXPECT_EQ(storedSelections().value(controller->sessionKey()), upperCaseUUIDText(spring));

    // The next key moves on from the key's post.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->selectedRow(), std::optional<int>(2));
    EXPECT_EQ(storedSelections().value(controller->sessionKey()), upperCaseUUIDText(winter));
    // Winter's load is already waiting under the rest time of a day. The shorter time has to apply
    // to that running wait too, or the check below would time out.
    controller->setKeyRestTime(0ms);
    EXPECT_TRUE(spinEventLoopUntil([&] {
        return controller->articleReader()->endpoint() == postURL(*snapshot, firstViewID, winter);
    }));
}

// A screen reader asks for the place of every object an event tells of: the views that draw the
// rows stand in their rows, and no question finds a child the list does not know.
TEST_F(PublicationTest, EveryObjectAKeyWalkTellsOfHasItsPlaceInTheTree) {
    // Catcher and recorder are in place before the first show, so what happens while the rows are
    // built counts too.
    test_support::WarningCatcher warnings;
    test_support::AccessibilityEventRecorder recorder(true);
    show(*snapshot, firstViewID, manifest);
    ASSERT_TRUE(spinEventLoopUntil([&] { return statusText() == u"Up to date"_s; }, 20s));
    PublicationPostList* list = controller->postsList();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinEventLoopUntil([&] { return list->hasFocus(); }));
    // From row 0 the keys lead to rows 1, 2, 1, 2 and 0, so the walk covers single steps both ways
    // and jumps to both ends.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home}) {
        QTest::keyClick(list, key);
        // Lets work put off by the key run before the next one, so its events are recorded as
        // well.
        QApplication::processEvents();
    }
    // Without this, a recorder that caught no such events would let the loop below pass without
    // checking the rows' views.
    ASSERT_FALSE(recorder.eventsOf(QAccessible::ObjectShow).empty());
    for (const test_support::AccessibilityEvent& event : recorder.events()) {
        EXPECT_TRUE(event.placedInParent) << test_support::describe(event);
    }
    for (const QString& warning : warnings.warnings()) {
        // Only these two complaints about children fail the test; other warnings pass.
        EXPECT_FALSE(warning.contains(u"invalid child"_s) || warning.contains(u"Fix my children"_s))
            << warning.toStdString();
    }
    for (const std::string& fault : test_support::misplacedAccessibleNodes(*list)) {
        ADD_FAILURE() << fault;
    }
    // The first row is named by its post and holds the view that draws it.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows->tableInterface(), nullptr);
    QAccessibleInterface* first = rows->tableInterface()->cellAt(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), titles().first());
    // Pointers are compared: going up from the view and asking the table for the cell must lead to
    // the very same object.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list->cellView(0))->parent(), first);
}

TEST_F(PublicationTest, DeactivationResetsTheReaderAndStopsTheRowImages) {
    show(*snapshot, firstViewID, manifest);
    controller->deactivateSurface();
    EXPECT_FALSE(controller->articleReader()->hasSelectedArticle());
    EXPECT_FALSE(controller->postsList()->cellView(0)->imageView()->isActive());
    // Deactivation is not final: showing the same view again starts the row images anew.
    show(*snapshot, firstViewID, manifest);
    EXPECT_TRUE(controller->postsList()->cellView(0)->imageView()->isActive());
}

// Sets the process's time zone (for the C library, Qt and ICU) while it lives.
class ScopedTimeZone {
public:
    // The C library looks at TZ when tzset is called, and ICU keeps a default of its own, so both
    // have to be told. The variable is the first member, so TZ is set before this body runs.
    explicit ScopedTimeZone(const char* zone)
        : variable_("TZ", QByteArray(zone)), icuDefault_(icu::TimeZone::createDefault()) {
        tzset();
        // adoptDefault takes ownership of the zone it is given, so this one is not deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~ScopedTimeZone() {
        icu::TimeZone::adoptDefault(icuDefault_);
        tzset();
    }

private:
    test_support::ScopedEnvironmentVariable variable_;
    // A copy of the former default, owned by this object until the destructor hands it to ICU. It
    // must not be deleted as well.
    icu::TimeZone* icuDefault_;
};

TEST(PublicationDateText, ShowsTheWrittenDayInEveryTimeZone) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Only an existing day in the exact form of four, two and two ASCII digits is reformatted.
    // 2024-02-29 is, but 2023-02-29 is no real day. Short numbers, a time of day, a trailing space
    // and full-width digits come back as written.
    const struct {
        QString date;
        QString english;
        QString german;
    } cases[] = {
        {u"2024-03-05"_s, u"Mar 5, 2024"_s, u"05.03.2024"_s},
        {u"2024-12-31"_s, u"Dec 31, 2024"_s, u"31.12.2024"_s},
        {u"2024-01-01"_s, u"Jan 1, 2024"_s, u"01.01.2024"_s},
        {u"2024-02-29"_s, u"Feb 29, 2024"_s, u"29.02.2024"_s},
        {u"2023-02-29"_s, u"2023-02-29"_s, u"2023-02-29"_s},
        {u"2024-3-5"_s, u"2024-3-5"_s, u"2024-3-5"_s},
        {u"2024-03-05T10:00:00Z"_s, u"2024-03-05T10:00:00Z"_s, u"2024-03-05T10:00:00Z"_s},
        {u"2024-03-05 "_s, u"2024-03-05 "_s, u"2024-03-05 "_s},
        {u"２０２４-03-05"_s, u"２０２４-03-05"_s, u"２０２４-03-05"_s},
        {u"spring"_s, u"spring"_s, u"spring"_s},
    };
    // These zones lie 14 hours ahead of UTC and 11 behind it. A day handled as a moment in time
    // would slip: midnight UTC on 1 January 2024 is still 13:00 on 31 December in Pago Pago.
    for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC"}) {
        const ScopedTimeZone timeZone(zone);
        // Made inside the zone's scope, so whatever they take from the default zone is taken from
        // this one.
        const PublicationDateText englishText(english);
        const PublicationDateText germanText(german);
        for (const auto& testCase : cases) {
            EXPECT_EQ(englishText.text(testCase.date), testCase.english) << zone;
            EXPECT_EQ(germanText.text(testCase.date), testCase.german) << zone;
        }
    }
}

TEST_F(PublicationTest, ShowsTheSameDateLineInTwoTimeZones) {
    for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        const ScopedTimeZone timeZone(zone);
        // A new controller for each zone, so no formatter set up under an earlier zone is reused.
        // It replaces the one from SetUp and therefore needs its own size and exposure.
        controller = makeController();
        controller->resize(1000, 700);
        ASSERT_TRUE(test_support::showAndExpose(controller.get()));
        show(*snapshot, firstViewID, manifest);
        ASSERT_NE(controller->postsList()->cellView(1), nullptr);
        // Row 1 is Spring, dated 2024-03-05. The day before or after would show a shift by the
        // zone.
        EXPECT_EQ(controller->postsList()->cellView(1)->dateLabel()->text(), u"Mar 5, 2024"_s)
            << zone;
    }
}

} // namespace
} // namespace orrisweave
