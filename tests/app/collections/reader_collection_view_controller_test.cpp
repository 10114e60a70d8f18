/*
 * Drives the collection controller, in its browse and bookmarks kinds, as a shown window with a
 * recording navigator, a scripted link opener and a scripted image loader around it. A test builds
 * the controller, moves the navigator to a location, and acts through rows, keys, menus or
 * accessibility actions. Requests land in the navigator's record, and the location that results is
 * presented by the controller, so tests compare what was asked, what is current and what is shown.
 * `settle` belongs after a change, because layout and deferred deletion run from the event queue.
 */
#include "app/collections/placement_cell_views.h"
#include "app/collections/placement_row_metrics.h"
#include "app/collections/reader_collection_column_view.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/collections/reader_column_strip.h"
#include "app/collections/reader_detail_view_controller.h"
#include "app/collections/reader_placement_table_view.h"
#include "app/collections/reader_row_label.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_detail_scroll_view.h"
#include "app/shell/reader_text_size.h"
#include "app/shell/reader_window.h"
#include "core/model/url_error.h"
#include "tests/app/collections/collection_test_support.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace collections_test;
using test_support::clickAt;
using test_support::findByName;
using test_support::showAndExpose;
using Request = RecordingNavigator::Request;

// `processEvents` alone does not delete objects passed to `deleteLater` while no event loop is
// running, so those deletions are sent by hand, and the second pass handles what they posted.
// Checks that a column or cell is gone, such as a `QPointer` turning null, depend on this.
void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The reader dragging a splitter handle sideways by `distance`, as the handle receives it.
void dragHandle(QWidget* handle, int distance) {
    const QPoint start = handle->rect().center();
    const QPoint global = handle->mapToGlobal(start);
    // The handle moves while the splitter follows it, so the local position is worked out from the
    // global point again for each event. A local point fixed at the start would be off by the
    // distance already moved.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, handle->mapFromGlobal(at), at, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton);
    // The drag goes half the way and then the whole: a distance of 96 gives moves to +48 and +96.
    // The release repeats the last point and names no held button, since Qt reports the buttons as
    // they are after the event.
    send(QEvent::MouseMove, global + QPoint(distance / 2, 0), Qt::LeftButton);
    send(QEvent::MouseMove, global + QPoint(distance, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global + QPoint(distance, 0), Qt::NoButton);
}

// Holds one controller at a time in `controller_`, owned by a plain pointer because it may become
// the child of a window. A test that builds a second one must delete the first and set the pointer
// to null before going on.
class CollectionControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // The settings file lies in a temporary folder made for this one test, so a divider
        // fraction saved by another test or by the reader's own program cannot be found here.
        preferences_ = std::make_shared<QSettings>(folder_.filePath(u"preferences.ini"_s),
                                                   QSettings::IniFormat);
    }

    void TearDown() override {
        // The controller goes before the window that may hold it: Qt takes a deleted child out of
        // its parent, so the window does not delete it again. Where a test has already deleted it
        // and set the pointer to null, this line does nothing. Openings still waiting are
        // cancelled next, and `settle` then runs what that leaves in the queue.
        delete controller_;
        window_.reset();
        opener_->cancelUnanswered();
        settle();
    }

    void build(ChannelViewKind kind, QSize size = {1400, 700}, int bigRows = 300) {
        navigator_ = std::make_shared<RecordingNavigator>(collectionSnapshot(bigRows));
        controller_ = new ReaderCollectionViewController(kind, preferences_);
        controller_->resize(size);
        navigator_->controller = controller_;
        controller_->setChannelManager(navigator_);
        controller_->setURLOpener(opener_);
        controller_->setImageLoader(loader_);
        ASSERT_TRUE(showAndExpose(controller_));
        controller_->activateWindow();
        // Keyboard focus belongs to the active window, so the tests that read
        // `QApplication::focusWidget` need the wait to succeed before they press keys.
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller_));
    }

    // Browse as the content area of the reader's window splitter at `width`, beside a sidebar;
    // `before` runs before the window is shown, as a restart presents the saved location.
    void buildInWindow(int width, const std::function<void()>& before) {
        navigator_ = std::make_shared<RecordingNavigator>(collectionSnapshot(300));
        controller_ = new ReaderCollectionViewController(ChannelViewKind::browse, preferences_);
        navigator_->controller = controller_;
        controller_->setChannelManager(navigator_);
        controller_->setURLOpener(opener_);
        controller_->setImageLoader(loader_);
        window_ = std::make_unique<ReaderMainSplitter>(new QWidget, controller_);
        window_->resize(width, 720);
        // The window has its size by now but no layout from being shown, so a location presented
        // here has to keep its scroll position through the first real layout.
        before();
        ASSERT_TRUE(showAndExpose(window_.get()));
        settle();
    }

    void moveTo(const QUuid& view, std::vector<QUuid> path,
                std::optional<QUuid> selection = std::nullopt) {
        navigator_->moveTo(location(view, std::move(path), selection));
        settle();
    }

    // The name `browse-list` belongs to the last column, so the same name finds a different table
    // once a column has been added or removed. Look the table up again after the path changes
    // instead of keeping the pointer for that name.
    ReaderPlacementTableView* table(const QString& name) {
        return findByName<ReaderPlacementTableView>(controller_, name);
    }

    void clickRow(ReaderPlacementTableView* table, int row) {
        // A row outside the viewport cannot be clicked, and scrolling changes where rows lie, so
        // the rectangle is read after the scroll.
        table->scrollRowToVisible(row);
        clickAt(table->viewport(), table->rectOfRow(row).center());
        settle();
    }

    // Read from the navigator and not from a table, so a test can tell the current selection apart
    // from the row a table highlights.
    std::optional<QUuid> selected() {
        return navigator_->currentPresentation().location().selectedPlacementID();
    }

    QWidget* focused() { return QApplication::focusWidget(); }

    QTemporaryDir folder_;
    std::shared_ptr<QSettings> preferences_;
    std::shared_ptr<RecordingNavigator> navigator_;
    std::shared_ptr<ScriptedURLOpener> opener_ = std::make_shared<ScriptedURLOpener>();
    std::shared_ptr<test_support::ScriptedImageLoader> loader_ =
        std::make_shared<test_support::ScriptedImageLoader>();
    ReaderCollectionViewController* controller_ = nullptr;
    std::unique_ptr<QWidget> window_;
};

// ---- Columns

TEST_F(CollectionControllerTest, AThreeDeepPathShowsTwoAncestorColumnsAndTheList) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box}, ids::plainInBox);

    ASSERT_EQ(controller_->columnCount(), 3);
    ReaderPlacementTableView* first = table(u"browse-column-0"_s);
    ReaderPlacementTableView* second = table(u"browse-column-1"_s);
    ReaderPlacementTableView* list = table(u"browse-list"_s);
    ASSERT_TRUE(first && second && list);
    EXPECT_EQ(first->viewport()->objectName(), u"browse-column-0-viewport"_s);
    EXPECT_EQ(list->viewport()->objectName(), u"browse-list-viewport"_s);
    // Object names count columns from 0 and spoken names from 1, so `browse-column-0` is read out
    // as column 1.
    EXPECT_EQ(first->accessibleName(), u"Library, column 1"_s);
    EXPECT_EQ(list->accessibleName(), u"Box, column 3"_s);
    // Each ancestor selects the placement that opens the next column.
    EXPECT_EQ(first->selectedRow(), 0);
    EXPECT_EQ(second->selectedRow(), 0);
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_EQ(list->numberOfRows(), 2);
    EXPECT_NE(
        list->findChild<QWidget*>(u"browse-placement-"_s + upperCaseUUIDText(ids::plainInBox)),
        nullptr);

    // Back to a shallower path: the surplus columns leave the strip.
    moveTo(ids::browseView, {ids::root}, std::nullopt);
    EXPECT_EQ(controller_->columnCount(), 1);
    // With a path of one collection, the first column is also the last and goes by `browse-list`.
    // The old name must find nothing, which also shows that the surplus tables are deleted and not
    // just hidden.
    EXPECT_EQ(controller_->findChildren<ReaderPlacementTableView*>(u"browse-column-0"_s).size(), 0);
    EXPECT_NE(table(u"browse-list"_s), nullptr);
}

// Rows 0 and 2 of the shelf both open Box, and a path names the collection but not the placement
// that led to it. A controller that saw row 2 selected keeps it when the path goes one deeper; a
// fresh one given the same path has no such memory and takes the first match, row 0.
TEST_F(CollectionControllerTest, AnAncestorKeepsTheOpenerItSelectedAmongTwoOfTheSameCollection) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root, ids::shelf}, ids::toBoxAgain);
    EXPECT_EQ(table(u"browse-list"_s)->selectedRow(), 2);

    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box});
    EXPECT_EQ(table(u"browse-column-1"_s)->selectedRow(), 2);

    auto fresh =
        std::make_unique<ReaderCollectionViewController>(ChannelViewKind::browse, preferences_);
    fresh->setChannelManager(navigator_);
    fresh->present(navigator_->currentPresentation());
    EXPECT_EQ(fresh->columnView(1)->tableView()->selectedRow(), 0);
}

TEST_F(CollectionControllerTest, UnchangedPlacementsDoNotReloadTheTable) {
    build(ChannelViewKind::bookmarks);
    moveTo(ids::bookmarksView, {ids::root}, ids::linkedInRoot);
    ReaderPlacementTableView* list = table(u"bookmark-list"_s);
    // The cell serves as the witness: a reload replaces it and turns this pointer null, while an
    // unchanged table keeps the same widget.
    QPointer<QWidget> firstCell = list->cellForRow(0);
    ASSERT_FALSE(firstCell.isNull());

    // Another selection in the same collection shares the rows.
    moveTo(ids::bookmarksView, {ids::root}, ids::plainInRoot);
    EXPECT_EQ(list->cellForRow(0), firstCell.data());
    EXPECT_EQ(list->selectedRow(), 3);

    // Rows built again from the same snapshot point at the same records: still no reload.
    const ChannelPresentationResolver resolver(navigator_->readingSnapshot());
    // Presented straight to the controller, past the navigator, with a presentation resolved anew.
    // Its placements are therefore equal but not the same objects as those already shown, and its
    // location has no selection, hence the -1 below.
    controller_->present(resolver.presentation(location(ids::bookmarksView, {ids::root})));
    settle();
    EXPECT_EQ(list->cellForRow(0), firstCell.data());
    EXPECT_EQ(list->selectedRow(), -1);

    // A new publication of the Channel reloads.
    navigator_->library().install(collectionSnapshot(300, uuid(3)));
    moveTo(ids::bookmarksView, {ids::root}, ids::plainInRoot);
    // Null because the old cell was deleted during the `settle` inside `moveTo`. The selection
    // asked for along with the new rows still lands on row 3.
    EXPECT_TRUE(firstCell.isNull());
    EXPECT_NE(list->cellForRow(0), nullptr);
    EXPECT_EQ(list->selectedRow(), 3);
}

TEST_F(CollectionControllerTest, ScrollPositionsComeBackAsTheyWereAtDeactivation) {
    build(ChannelViewKind::bookmarks);
    moveTo(ids::bookmarksView, {ids::root, ids::big});
    ReaderPlacementTableView* list = table(u"bookmark-list"_s);
    list->setScrollOffset(2000);
    ASSERT_EQ(list->scrollOffset(), 2000);

    controller_->deactivateSurface();
    EXPECT_TRUE(controller_->isSuspended());
    // Imitates a stray scroll while the surface is suspended. If the second deactivation saved
    // again, it would store this 0 over the 2000 that the presentation has to bring back.
    list->setScrollOffset(0);
    // A second deactivation saves nothing: the hidden view's position is not the reader's.
    controller_->deactivateSurface();

    controller_->present(navigator_->currentPresentation());
    settle();
    EXPECT_FALSE(controller_->isSuspended());
    EXPECT_EQ(list->scrollOffset(), 2000);
}

TEST_F(CollectionControllerTest, TheDetailPaneKeepsAScrollPositionPerItem) {
    build(ChannelViewKind::browse, {1400, 260});
    moveTo(ids::browseView, {ids::root}, ids::linkedInRoot);
    QScrollBar* pane = controller_->detailController()->scrollView()->verticalScrollBar();
    // The window is just 260 high so that the pane has something to scroll. The range must exceed
    // 60, or the scroll bar would clamp the value set next and the comparisons with 60 would fail
    // for the wrong reason.
    ASSERT_GT(pane->maximum(), 60);
    pane->setValue(60);

    moveTo(ids::browseView, {ids::root}, ids::plainInRoot);
    // An item not seen before starts at the top and does not inherit the 60 of the item shown
    // before it.
    EXPECT_EQ(pane->value(), 0);
    moveTo(ids::browseView, {ids::root}, ids::linkedInRoot);
    EXPECT_EQ(pane->value(), 60);

    controller_->deactivateSurface();
    // Moves the pane after its position was stored, so the 60 below can come only from what
    // deactivation saved.
    pane->setValue(0);
    controller_->present(navigator_->currentPresentation());
    EXPECT_EQ(pane->value(), 60);
}

TEST_F(CollectionControllerTest, PruningForgetsTheShownChannelButLeavesTheColumns) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root, ids::shelf});
    // The shown Channel is not in the set passed in, so its state is dropped: the presentation
    // goes, while the two columns stay on screen.
    controller_->pruneState({uuid(999)});
    EXPECT_FALSE(controller_->presentation().has_value());
    EXPECT_EQ(controller_->columnCount(), 2);
}

// ---- Selection and activation

TEST_F(CollectionControllerTest, AClickOnACollectionRowAsksForItsColumnEvenWhenAlreadySelected) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box}, ids::linkedInBox);
    // Drops anything recorded on the way to the starting location, so the comparison below sees
    // the click alone.
    navigator_->requests.clear();

    clickRow(table(u"browse-column-0"_s), 0);
    // Row 0 is already selected as the opener of the second column, yet the click must still ask.
    // The path in the request is that of the clicked column, {root}, and not the three-deep path
    // on display, which is what lets a click on an ancestor lead back to it.
    EXPECT_EQ(navigator_->requests,
              (std::vector<Request>{{u"selectPlacementInColumn"_s, ids::toShelf, {ids::root}}}));

    // The selected record row: a click only focuses the list.
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box}, ids::linkedInBox);
    navigator_->requests.clear();
    ReaderPlacementTableView* list = table(u"browse-list"_s);
    // Row 0 is the selected record here, so there is nothing to ask for; the click still has to
    // move the keyboard focus.
    clickRow(list, 0);
    EXPECT_TRUE(navigator_->requests.empty());
    EXPECT_EQ(focused(), list);
}

TEST_F(CollectionControllerTest, AClickOnARecordRowOnlySelectsIt) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root});
    navigator_->requests.clear();

    clickRow(table(u"browse-list"_s), 1);
    EXPECT_EQ(
        navigator_->requests,
        (std::vector<Request>{{u"selectPlacementInColumn"_s, ids::linkedInRoot, {ids::root}}}));
    // Three effects are checked in turn: the navigator's selection, the pane's title, and a column
    // count that stays at one because a record opens no column.
    EXPECT_EQ(selected(), ids::linkedInRoot);
    EXPECT_EQ(findByName<QLabel>(controller_, u"browse-detail-title"_s)->text(), u"First record"_s);
    EXPECT_EQ(controller_->columnCount(), 1);
}

TEST_F(CollectionControllerTest, ARefusedSelectionPutsTheTableBack) {
    build(ChannelViewKind::bookmarks);
    moveTo(ids::bookmarksView, {ids::root}, ids::linkedInRoot);
    // From here on the navigator records requests without acting on them, so the click on row 3 is
    // asked for but does not happen.
    navigator_->refuse = true;
    ReaderPlacementTableView* list = table(u"bookmark-list"_s);

    clickRow(list, 3);
    EXPECT_EQ(navigator_->requests,
              (std::vector<Request>{{u"selectPlacement"_s, ids::plainInRoot, {}}}));
    // The location decides what is highlighted, so the table has to return to row 1 although the
    // reader clicked row 3. Bookmarks ask with `selectPlacement` and an empty path, where browse
    // names the column's path.
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_EQ(selected(), ids::linkedInRoot);
}

TEST_F(CollectionControllerTest, ReturnOnARecordMovesFocusToTheDetailTitle) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box}, ids::linkedInBox);
    ReaderPlacementTableView* list = table(u"browse-list"_s);
    list->setFocus();
    navigator_->requests.clear();

    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), u"browse-detail-title"_s);
    // Return on a record moves the focus within the controller and leaves the location alone, so
    // the navigator hears nothing.
    EXPECT_TRUE(navigator_->requests.empty());
}

TEST_F(CollectionControllerTest, ReturnOnACollectionOpensTheNextColumnAndFocusesIt) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root}, ids::toShelf);
    ReaderPlacementTableView* list = table(u"browse-list"_s);
    list->setFocus();

    QTest::keyClick(list, Qt::Key_Return);
    settle();
    ASSERT_EQ(controller_->columnCount(), 2);
    EXPECT_EQ(focused(), controller_->columnView(1)->tableView());
    // The name has passed to the new column, so `browse-list` now means the second table and no
    // longer the one on which Return was pressed.
    EXPECT_EQ(focused()->objectName(), u"browse-list"_s);

    // Left goes back to the first column without changing the selection.
    QTest::keyClick(focused(), Qt::Key_Left);
    EXPECT_EQ(focused(), controller_->columnView(0)->tableView());
    // Moving back with Left changes the focus alone: the second column stays open beside the
    // first.
    EXPECT_EQ(controller_->columnCount(), 2);
}

TEST_F(CollectionControllerTest, BookmarksActivationOpensCollectionsAndLinks) {
    build(ChannelViewKind::bookmarks);
    moveTo(ids::bookmarksView, {ids::root}, ids::toShelf);
    ReaderPlacementTableView* list = table(u"bookmark-list"_s);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    // Bookmarks have a single list, so opening a collection replaces its rows by descending, where
    // browse would add a column. The path therefore grows from {root} to {root, shelf}.
    EXPECT_EQ(navigator_->requests.back(), (Request{u"descendIntoCollection"_s, ids::toShelf, {}}));
    EXPECT_EQ(navigator_->currentPresentation().location().collectionPath,
              (std::vector<QUuid>{ids::root, ids::shelf}));

    moveTo(ids::bookmarksView, {ids::root}, ids::externalInRoot);
    // The external row has no collection to open, so the same key goes to the link opener instead.
    QTest::keyClick(table(u"bookmark-list"_s), Qt::Key_Return);
    ASSERT_EQ(opener_->openings.size(), 1);
    EXPECT_EQ(opener_->openings[0]->url, testURL(u"https://example.com/site"_s));
}

// ---- Context menus

TEST_F(CollectionControllerTest, ContextMenusOfferWhatTheRowCanDo) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root});
    ReaderPlacementTableView* list = table(u"browse-list"_s);

    const auto titles = [&](int row) {
        // The caller owns the menu, hence the `unique_ptr`. A null menu becomes an empty list, so
        // a record without a link and the row number -1 compare like a menu that offers nothing.
        std::unique_ptr<QMenu> menu(controller_->placementContextMenu(row, list));
        QStringList texts;
        if (menu) {
            for (QAction* action : menu->actions()) {
                texts.append(action->text());
            }
        }
        return texts;
    };
    EXPECT_EQ(titles(0), (QStringList{u"Open Collection"_s}));
    EXPECT_EQ(titles(1), (QStringList{u"Open in Browser"_s, u"Copy Link"_s}));
    EXPECT_EQ(titles(2), (QStringList{u"Open in Browser"_s, u"Copy Link"_s}));
    EXPECT_EQ(titles(3), QStringList());
    EXPECT_EQ(titles(-1), QStringList());

    std::unique_ptr<QMenu> menu(controller_->placementContextMenu(0, list));
    // Choosing Open Collection sends the same request as a click on the row, with the column's own
    // path, and the second column opens.
    menu->actions().at(0)->trigger();
    settle();
    EXPECT_EQ(navigator_->requests.back(),
              (Request{u"selectPlacementInColumn"_s, ids::toShelf, {ids::root}}));
    EXPECT_EQ(controller_->columnCount(), 2);

    // The second column has taken over the name `browse-list`, so the first is now found as
    // `browse-column-0`. Row 2 is the external link and action 1 is Copy Link.
    std::unique_ptr<QMenu> copy(controller_->placementContextMenu(2, table(u"browse-column-0"_s)));
    copy->actions().at(1)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://example.com/site"_s);
}

TEST_F(CollectionControllerTest, ASecondaryClickBelowTheRowsOffersNothing) {
    build(ChannelViewKind::bookmarks);
    moveTo(ids::bookmarksView, {ids::root, ids::shelf});
    ReaderPlacementTableView* list = table(u"bookmark-list"_s);
    // A point 4 pixels above the viewport's lower edge. The shelf must have too few rows to reach
    // it, which the next check confirms; otherwise a row's menu would be tested by mistake.
    const QPoint below(100, list->viewport()->height() - 4);
    ASSERT_EQ(list->rowAt(below), -1);
    EXPECT_EQ(list->menuAt(below), nullptr);
    std::unique_ptr<QMenu> menu(list->menuAt(list->rectOfRow(0).center()));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().at(0)->text(), u"Open Collection"_s);
}

// ---- Links

TEST_F(CollectionControllerTest, OnlyTheNewestLinkAttemptWritesItsOutcome) {
    build(ChannelViewKind::bookmarks);
    moveTo(ids::bookmarksView, {ids::root}, ids::linkedInRoot);
    ReaderPlacementTableView* list = table(u"bookmark-list"_s);
    const int plainHeight = list->rectOfRow(1).height();
    // Looks the button up anew at each use, since a row that gains or loses its error line may be
    // given another cell.
    const auto button = [&]() {
        return findByName<ReaderActionButton>(list->cellForRow(1), u"open-row-link"_s);
    };
    ASSERT_NE(button(), nullptr);
    EXPECT_EQ(button()->accessibleName(), u"Open First record in Browser"_s);

    button()->click();
    settle();
    button()->click();
    settle();
    ASSERT_EQ(opener_->openings.size(), 2);
    // The two openings are answered in reverse order. The newer one, index 1, succeeds first, and
    // then the older one fails; that late failure must not put an error on a link whose newest
    // attempt went well.
    opener_->succeed(1);
    settle();
    opener_->fail(0, std::make_exception_ptr(URLError(URLError::Code::cannotFindHost)));
    settle();
    EXPECT_EQ(list->cellForRow(1)->findChild<QWidget*>(u"row-link-error"_s), nullptr);
    // An error line would make the row taller, so an unchanged height shows that the table did not
    // measure the row with an error.
    EXPECT_EQ(list->rectOfRow(1).height(), plainHeight);
    // The first link section is the primary link's; the second the homepage field's.
    const auto paneError = [&]() {
        return controller_->detailController()->findChildren<QLabel*>(u"link-open-error"_s).at(0);
    };
    // The error label exists even when there is nothing to report, so the test asks whether it is
    // hidden and not whether it is there.
    EXPECT_TRUE(paneError()->isHidden());

    // A failure of the newest attempt shows under the row and in the pane.
    button()->click();
    settle();
    opener_->fail(2, std::make_exception_ptr(URLError(URLError::Code::cannotFindHost)));
    settle();
    // The pane gets the whole message: the fixed opening, the error's own description and the
    // advice to try again. The row gets a short line, with the longer text in its tool tip.
    const QString message = u"Could not open this link. "_s +
                            URLError(URLError::Code::cannotFindHost).errorDescription() +
                            u" Try Open in Browser again."_s;
    auto* rowError = list->cellForRow(1)->findChild<ReaderRowLabel*>(u"row-link-error"_s);
    ASSERT_NE(rowError, nullptr);
    EXPECT_EQ(rowError->text(), u"Could not open link. Try again."_s);
    EXPECT_TRUE(rowError->toolTip().contains(u"Could not open this link."_s));
    // Measured again with the error flag set, which shows that the table refreshed the row's
    // height along with its contents.
    EXPECT_EQ(list->rectOfRow(1).height(),
              bookmarkRowHeight(navigator_->currentPresentation().placements()[1], true));
    EXPECT_FALSE(paneError()->isHidden());
    EXPECT_EQ(paneError()->text(), message);
}

TEST_F(CollectionControllerTest, LinksThatDoNotBelongToTheItemOrCannotOpenAreIgnored) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root}, ids::linkedInRoot);
    // The first address has a web scheme but matches no link of the selected record. The second
    // resembles the record's own link and differs in its ftp scheme. Neither may reach the opener.
    controller_->openLink(testURL(u"https://elsewhere.example/"_s), std::nullopt, std::nullopt);
    controller_->openLink(testURL(u"ftp://example.com/first"_s), std::nullopt, std::nullopt);
    EXPECT_TRUE(opener_->openings.isEmpty());

    // A url field of the record belongs to it as much as its primary link.
    controller_->openLink(testURL(u"https://example.org/home"_s), std::nullopt, std::nullopt);
    EXPECT_EQ(opener_->openings.size(), 1);
}

// ---- Detail pane

TEST_F(CollectionControllerTest, TheDetailPaneShowsCountsActionsAndFields) {
    build(ChannelViewKind::bookmarks);
    ReaderDetailViewController* pane = controller_->detailController();
    moveTo(ids::bookmarksView, {ids::root});
    EXPECT_EQ(findByName<QLabel>(pane, u"bookmark-detail-placeholder"_s)->text(),
              u"Select a bookmark or collection"_s);
    // With only the placeholder showing, there is no control to focus, and callers have to be
    // ready for null.
    EXPECT_EQ(pane->firstDetailControl(), nullptr);

    moveTo(ids::bookmarksView, {ids::root}, ids::toSingle);
    // One item is counted in the singular, while zero takes the plural, as the empty collection
    // shows further down.
    EXPECT_EQ(findByName<QLabel>(pane, u"bookmark-detail-count"_s)->text(), u"1 item"_s);
    auto* open = findByName<ReaderActionButton>(pane, u"open-collection"_s);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), u"Open Collection"_s);
    EXPECT_EQ(open->accessibleName(), u"Open Single Collection"_s);
    open->click();
    settle();
    EXPECT_EQ(navigator_->requests.back(),
              (Request{u"descendIntoCollection"_s, ids::toSingle, {}}));

    moveTo(ids::bookmarksView, {ids::root}, ids::toEmpty);
    EXPECT_EQ(findByName<QLabel>(pane, u"bookmark-detail-count"_s)->text(), u"0 items"_s);

    moveTo(ids::bookmarksView, {ids::root}, ids::linkedInRoot);
    EXPECT_EQ(findByName<QLabel>(pane, u"bookmark-detail-title"_s)->text(), u"First record"_s);
    EXPECT_EQ(findByName<QLabel>(pane, u"bookmark-detail-kind"_s)->text(), u"Article"_s);
    EXPECT_EQ(findByName<QLabel>(pane, u"record-field-note"_s)->text(), u"Kept for later"_s);
    EXPECT_EQ(findByName<QLabel>(pane, u"record-field-count"_s)->text(), u"7"_s);
    // The label shows the field's value, so its accessible name carries the field's name; without
    // it a screen reader would read a value with nothing to say what it is.
    EXPECT_EQ(findByName<QLabel>(pane, u"record-field-body"_s)->accessibleName(), u"body"_s);
    // The primary link and the homepage field each get a link section.
    const auto buttons = pane->findChildren<ReaderActionButton*>(u"open-in-browser"_s);
    // The order matters: the primary link's section comes first, which is why the link test can
    // take the first error label as the primary link's.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->accessibleName(), u"Open First record in Browser"_s);
    EXPECT_EQ(pane->firstDetailControl()->objectName(), u"bookmark-detail-title"_s);
}

TEST_F(CollectionControllerTest, BrowseShowsNoOpenCollectionButton) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root}, ids::toSingle);
    ReaderDetailViewController* pane = controller_->detailController();
    EXPECT_EQ(findByName<QLabel>(pane, u"browse-detail-count"_s)->text(), u"1 item"_s);
    EXPECT_TRUE(pane->findChildren<QWidget*>(u"open-collection"_s).isEmpty());
    EXPECT_EQ(pane->scrollView()->objectName(), u"browse-preview"_s);
    EXPECT_EQ(pane->scrollView()->accessibleName(), u"Item details"_s);
}

// ---- Screen readers

// The row as assistive tools reach it: the table's list interface's child.
QAccessibleInterface* accessibleRow(ReaderPlacementTableView* table, int row) {
    // Qt keeps ownership of these interfaces, so callers must not delete them. The child's index
    // is the row number, and a table without an interface gives null, which callers check for
    // before use.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
    return list != nullptr ? list->child(row) : nullptr;
}

std::string described(QAccessibleInterface* row) {
    return row->text(QAccessible::Description).toStdString();
}

// The lines a row's cell draws under its title, joined as a screen reader is given them.
std::string drawnDetails(ReaderPlacementTableView* table, int row) {
    const auto* cell = qobject_cast<PlacementCellView*>(table->cellForRow(row));
    // A row can be without a cell, and this text then makes the comparison fail with a readable
    // reason instead of following a null pointer.
    if (cell == nullptr) {
        return "<no cell>";
    }
    QStringList lines;
    for (std::size_t i = 1; i < cell->textLines().size(); ++i) {
        lines.append(cell->textLines()[i]->text());
    }
    return lines.join(u", "_s).toStdString();
}

TEST_F(CollectionControllerTest, ARowDescribesWhatItShowsUnderItsTitle) {
    // The same rows are described differently in the two kinds. Row 1 is "Article" in browse but
    // "example.com" in bookmarks, and the shelf has no details in browse but "Collection" in
    // bookmarks.
    const struct {
        ChannelViewKind kind;
        QUuid view;
        QString list;
        int row;
        QString title;
        QString details;
    } cases[] = {
        {ChannelViewKind::browse, ids::browseView, u"browse-list"_s, 1, u"First record"_s,
         u"Article, A short summary"_s},
        {ChannelViewKind::browse, ids::browseView, u"browse-list"_s, 2, u"Example site"_s,
         u"example.com, An external summary"_s},
        {ChannelViewKind::browse, ids::browseView, u"browse-list"_s, 3, u"Second record"_s,
         u"Article, Line one Line two"_s},
        {ChannelViewKind::browse, ids::browseView, u"browse-list"_s, 0, u"Shelf"_s, QString()},
        {ChannelViewKind::bookmarks, ids::bookmarksView, u"bookmark-list"_s, 1, u"First record"_s,
         u"example.com, A short summary"_s},
        {ChannelViewKind::bookmarks, ids::bookmarksView, u"bookmark-list"_s, 3, u"Second record"_s,
         u"Article, Line one Line two"_s},
        {ChannelViewKind::bookmarks, ids::bookmarksView, u"bookmark-list"_s, 0, u"Shelf"_s,
         u"Collection"_s},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.list.toStdString() + " row " + std::to_string(item.row));
        build(item.kind);
        moveTo(item.view, {ids::root});
        test_support::AccessibilityEventRecorder recorder;
        ReaderPlacementTableView* list = table(item.list);
        ASSERT_NE(list, nullptr);
        QAccessibleInterface* row = accessibleRow(list, item.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), item.title.toStdString());
        EXPECT_EQ(described(row), item.details.toStdString());
        // The literal above fixes the wording, and this ties it to the lines the cell really
        // draws, so the two cannot drift apart unnoticed.
        EXPECT_EQ(described(row), drawnDetails(list, item.row));
        // `build` overwrites the pointer without deleting what it held, so each round clears up
        // after itself. The null keeps `TearDown` from deleting the last controller a second time.
        delete controller_;
        controller_ = nullptr;
        settle();
    }
}

TEST_F(CollectionControllerTest, ABrowseRowThatOpensAColumnIsExpandedWhileItsColumnShows) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box}, ids::plainInBox);
    test_support::AccessibilityEventRecorder recorder;
    const struct {
        QString table;
        int row;
        bool expandable;
        bool expanded;
    } cases[] = {
        {u"browse-column-0"_s, 0, true, true},   // Shelf, open beside it
        {u"browse-column-0"_s, 1, false, false}, // a record
        {u"browse-column-0"_s, 4, true, false},  // the empty collection, closed
        {u"browse-column-1"_s, 0, true, true},   // the Box opener the column chose
        {u"browse-column-1"_s, 2, true, false},  // the other opener of the same Box
        {u"browse-list"_s, 1, false, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.table.toStdString() + " row " + std::to_string(item.row));
        QAccessibleInterface* row = accessibleRow(table(item.table), item.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(bool(row->state().expandable), item.expandable);
        EXPECT_EQ(bool(row->state().expanded), item.expanded);
        // Collapsed follows from the other two: it is true for a row that could open a column but
        // has not. A record is neither expanded nor collapsed.
        EXPECT_EQ(bool(row->state().collapsed), item.expandable && !item.expanded);
    }

    // Pressing the closed collection row opens its column, and then it reads expanded.
    QAccessibleInterface* empty = accessibleRow(table(u"browse-column-0"_s), 4);
    ASSERT_NE(empty->actionInterface(), nullptr);
    // Forgets the events of reaching the starting location, so only those caused by the press are
    // counted.
    recorder.clear();
    empty->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    std::vector<int> changedRows;
    for (const test_support::AccessibilityEvent& event :
         recorder.eventsOf(QAccessible::StateChanged, table(u"browse-column-0"_s))) {
        changedRows.push_back(event.child);
    }
    // One press changes two rows. Row 4 opens its column, and row 0, the shelf, loses the one it
    // had open, so both must be announced.
    EXPECT_EQ(changedRows, (std::vector<int>{0, 4}));
    ASSERT_EQ(navigator_->currentPresentation().location().collectionPath,
              (std::vector<QUuid>{ids::root, ids::empty}));
    // Fetched again after the press instead of reusing `empty`, so the states are read from what
    // the table offers now.
    QAccessibleInterface* opened = accessibleRow(table(u"browse-column-0"_s), 4);
    EXPECT_TRUE(opened->state().expanded);
    EXPECT_FALSE(accessibleRow(table(u"browse-column-0"_s), 0)->state().expanded);
}

// Right into a column that has no selection yet: a screen reader hears the column, then the row
// the keys stand on, its first, which Down then selects.
TEST_F(CollectionControllerTest, RightIntoANewColumnNamesTheColumnAndThenItsFirstRow) {
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root}, ids::toShelf);
    ReaderPlacementTableView* first = table(u"browse-list"_s);
    first->setFocus();
    settle();
    // Started after the first list has its focus and the queue is empty, so that earlier focus
    // change is not among the events heard.
    test_support::AccessibilityEventRecorder recorder;
    QTest::keyClick(first, Qt::Key_Right);
    settle();
    ASSERT_EQ(controller_->columnCount(), 2);
    ReaderPlacementTableView* column = controller_->columnView(1)->tableView();
    ASSERT_EQ(focused(), column);
    ASSERT_EQ(column->selectedRow(), -1);
    // The announcements may arrive later than the focus itself, so the test waits for two and
    // checks below that there were exactly two.
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] { return recorder.eventsOf(QAccessible::Focus, column).size() >= 2; }));
    const std::vector<test_support::AccessibilityEvent> heard =
        recorder.eventsOf(QAccessible::Focus);
    ASSERT_EQ(heard.size(), 2u);
    // A child of -1 stands for the table itself and 0 for its first row. The order is what a
    // listener needs: where the focus went, then which row the keys are on.
    EXPECT_EQ(heard[0].child, -1) << test_support::describe(heard[0]);
    EXPECT_EQ(heard[0].object, column);
    EXPECT_EQ(heard[1].child, 0) << test_support::describe(heard[1]);
    QAccessibleInterface* row = accessibleRow(column, 0);
    EXPECT_EQ(heard[1].name, row->text(QAccessible::Name));
    EXPECT_FALSE(heard[1].name.isEmpty());
    // The row has the focus without being selected. Merely entering a column must not select
    // anything, since a selection would change the location.
    EXPECT_TRUE(row->state().focused);
    EXPECT_FALSE(row->state().selected);
    EXPECT_FALSE(accessibleRow(column, 1)->state().focused);

    recorder.clear();
    QTest::keyClick(column, Qt::Key_Down);
    settle();
    // Down selects row 0 and not row 1: with nothing selected yet, the first press settles on the
    // row already announced.
    EXPECT_EQ(column->selectedRow(), 0);
    EXPECT_TRUE(accessibleRow(column, 0)->state().focused);
}

TEST_F(CollectionControllerTest, ARowsLinkButtonIsItsOpenInBrowserAction) {
    build(ChannelViewKind::bookmarks);
    moveTo(ids::bookmarksView, {ids::root});
    test_support::AccessibilityEventRecorder recorder;
    ReaderPlacementTableView* list = table(u"bookmark-list"_s);
    const QString open = u"Open in Browser"_s;

    QAccessibleInterface* linked = accessibleRow(list, 1);
    ASSERT_NE(linked, nullptr);
    QAccessibleActionInterface* actions = linked->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(actions->actionNames().contains(open));
    const auto* button = findByName<ReaderActionButton>(list->cellForRow(1), u"open-row-link"_s);
    ASSERT_NE(button, nullptr);
    // The action's description names the link's title as the button does, so a listener hears
    // which row's link would open.
    EXPECT_EQ(actions->localizedActionDescription(open).toStdString(),
              button->accessibleName().toStdString());
    // Rows without a link button have no such action.
    for (const int row : {0, 3}) {
        QAccessibleActionInterface* other = accessibleRow(list, row)->actionInterface();
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->actionNames().contains(open)) << row;
    }

    // Performed on the row's interface, not on the button, so this checks that the row passes the
    // action on to its link.
    actions->doAction(open);
    settle();
    ASSERT_EQ(opener_->openings.size(), 1);
    EXPECT_EQ(opener_->openings[0]->url, testURL(u"https://example.com/first"_s));
    // Like a click on the button, it opens the link without selecting the row.
    EXPECT_EQ(list->selectedRow(), -1);
    opener_->fail(0, std::make_exception_ptr(URLError(URLError::Code::cannotFindHost)));
    settle();
    // A failed opening adds its short line to the end of the description, in the same place where
    // the cell draws it.
    EXPECT_EQ(described(accessibleRow(list, 1)),
              "example.com, A short summary, Could not open link. Try again.");
    EXPECT_EQ(described(accessibleRow(list, 1)), drawnDetails(list, 1));

    // Browse rows have no link button and so no such action.
    delete controller_;
    controller_ = nullptr;
    settle();
    build(ChannelViewKind::browse);
    moveTo(ids::browseView, {ids::root});
    QAccessibleInterface* browseRow = accessibleRow(table(u"browse-list"_s), 1);
    ASSERT_NE(browseRow, nullptr);
    ASSERT_NE(browseRow->actionInterface(), nullptr);
    EXPECT_FALSE(browseRow->actionInterface()->actionNames().contains(open));
}

// ---- Layout

struct StripCase {
    const char* name;
    int width;
    std::vector<QUuid> path;
    // The width expected of the pane, written out so that the formula in the test is itself
    // checked against plain numbers.
    int detailWidth;
    bool scrolls;
};

class BrowseStripLayout : public CollectionControllerTest,
                          public ::testing::WithParamInterface<StripCase> {};

TEST_P(BrowseStripLayout, TheDetailPaneFillsWhatTheColumnsLeaveButNeverNarrowerThan320) {
    build(ChannelViewKind::browse, {GetParam().width, 700});
    moveTo(ids::browseView, GetParam().path);
    ReaderColumnScrollView* strip = controller_->columnScrollView();
    const int viewport = strip->viewport()->width();
    // Frames or a vertical scroll bar would make the viewport narrower than the window, and the
    // arithmetic below would no longer match the case's width.
    ASSERT_EQ(viewport, GetParam().width);
    const int columns = static_cast<int>(GetParam().path.size());
    EXPECT_EQ(controller_->detailController()->width(), GetParam().detailWidth);
    // One column in 1400 leaves 1400 - 300 = 1100. Three columns in 1220 leave exactly 320, and in
    // 1000 they leave 100, which is raised to 320; the contents are then 1220 wide and the strip
    // can scroll.
    EXPECT_EQ(controller_->detailController()->width(), std::max(320, viewport - 300 * columns));
    EXPECT_EQ(strip->horizontalScrollBar()->maximum() > 0, GetParam().scrolls);
    // The strip scrolls only as far as the newest column needs to be whole.
    EXPECT_EQ(strip->horizontalScrollBar()->value(), std::max(0, 300 * columns - viewport));
    EXPECT_EQ(strip->horizontalScrollBar()->value(), -strip->widget()->x());
    for (int i = 0; i < columns; ++i) {
        EXPECT_EQ(controller_->columnView(i)->width(), 300);
        EXPECT_EQ(controller_->columnView(i)->x(), 300 * i);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, BrowseStripLayout,
    ::testing::Values(
        StripCase{"OneColumnWide", 1400, {ids::root}, 1100, false},
        StripCase{"ThreeColumnsWide", 1400, {ids::root, ids::shelf, ids::box}, 500, false},
        StripCase{"ThreeColumnsExactFit", 1220, {ids::root, ids::shelf, ids::box}, 320, false},
        StripCase{"ThreeColumnsNarrow", 1000, {ids::root, ids::shelf, ids::box}, 320, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Describes one way of arriving at two columns. The location is presented first, before or after
// the window is shown, and the clicks follow in order.
struct RevealCase {
    const char* name;
    // Whether the location is presented before the window is shown, as after a restart.
    bool restart;
    std::vector<QUuid> path;
    std::optional<QUuid> selection;
    // Rows of the last column the reader then clicks, in turn.
    std::vector<int> clickedRows;
    // The view the strip must show whole: the newest column, or the detail pane.
    bool detail;
};

class BrowseStripReveal : public CollectionControllerTest,
                          public ::testing::WithParamInterface<RevealCase> {};

TEST_P(BrowseStripReveal, AtTheDefaultWidthTheStripShowsTheNewestViewWholeAndNoMore) {
    const RevealCase& step = GetParam();
    const auto present = [&] { moveTo(ids::browseView, step.path, step.selection); };
    // The explicit `std::function` gives both branches of the choice one type, which two different
    // lambdas do not have.
    buildInWindow(
        1100, step.restart ? std::function<void()>(present) : [] {});
    if (!step.restart) {
        present();
    }
    for (const int row : step.clickedRows) {
        // The table is looked up again for each click. After the first click opens the shelf,
        // `browse-list` is the new column, so the second click of {0, 1} lands in the shelf and
        // not in the root.
        clickRow(table(u"browse-list"_s), row);
    }
    ReaderColumnScrollView* strip = controller_->columnScrollView();
    QScrollBar* bar = strip->horizontalScrollBar();
    const int shown = strip->viewport()->width();
    const int columns = controller_->columnCount();
    // Two columns and the narrowest detail pane do not fit beside the sidebar.
    ASSERT_EQ(columns, 2);
    // If everything fitted, the position would be 0 whatever was revealed, and the test would
    // prove nothing.
    ASSERT_LT(shown, 300 * columns + 320);
    QWidget* revealed = step.detail ? static_cast<QWidget*>(controller_->detailController())
                                    : static_cast<QWidget*>(controller_->columnView(columns - 1));
    // Right edge of the view that must be whole. With a viewport of 880, say, the second column
    // ends at 600 and needs no scrolling, while the 320 wide pane ends at 920 and needs a position
    // of 40.
    const int right = revealed->x() + revealed->width();
    // The scroll bar says what the viewport shows.
    EXPECT_EQ(bar->value(), -strip->widget()->x());
    // The newest view is whole, and nothing left of it is cut off that need not be.
    EXPECT_EQ(bar->value(), std::max(0, right - shown));
}

INSTANTIATE_TEST_SUITE_P(
    Presentations, BrowseStripReveal,
    ::testing::Values(
        RevealCase{"OpeningASecondColumn", false, {ids::root}, std::nullopt, {0}, false},
        RevealCase{"ThenSelectingARecordInIt", false, {ids::root}, std::nullopt, {0, 1}, true},
        RevealCase{"RestartWithARecordSelected",
                   true,
                   {ids::root, ids::shelf},
                   ids::bareInShelf,
                   {},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// At 1400 all fits, so the position 0 is also the end. Narrowed to 1000, the contents are 1220
// wide and the strip has to follow its end to 220. Once the reader has gone back to 0, a further
// narrowing must leave it there.
TEST_F(CollectionControllerTest, ANarrowerWindowKeepsTheStripAtItsEndOnlyWhenItWasThere) {
    build(ChannelViewKind::browse, {1400, 700});
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box});
    QScrollBar* bar = controller_->columnScrollView()->horizontalScrollBar();
    controller_->resize(1000, 700);
    settle();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    controller_->resize(900, 700);
    settle();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(controller_->columnScrollView()->widget()->x(), 0);
}

// `stored` is the fraction found in the preferences, or none, and `expected` is the width of the
// list in a split 1000 wide.
struct DividerCase {
    const char* name;
    std::optional<double> stored;
    int expected;
};

class BookmarksDivider : public CollectionControllerTest,
                         public ::testing::WithParamInterface<DividerCase> {};

// 0.9 asks for 900 but the pane needs 240 and the handle 1, which leaves 759; 0.1 asks for 100 and
// is raised to the list's minimum of 220. Values of 0, 1 or below 0 are not usable fractions, so
// the default of 0.52 applies and gives 520.
TEST_P(BookmarksDivider, AtWidth1000TheDividerFollowsTheFractionWithinTheMinimums) {
    if (GetParam().stored) {
        // Stored before the controller is built, as a fraction saved in an earlier run would be.
        preferences_->setValue(u"ReaderBookmarksListFraction"_s, *GetParam().stored);
    }
    build(ChannelViewKind::bookmarks, {1000, 600});
    moveTo(ids::bookmarksView, {ids::root});
    EXPECT_EQ(controller_->splitView()->sizes().at(0), GetParam().expected);
    EXPECT_EQ(controller_->splitView()->objectName(), u"bookmark-split"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, BookmarksDivider,
    ::testing::Values(DividerCase{"Wide", 0.9, 759}, DividerCase{"Narrow", 0.1, 220},
                      DividerCase{"Half", 0.5, 500}, DividerCase{"Default", std::nullopt, 520},
                      DividerCase{"Zero", 0.0, 520}, DividerCase{"One", 1.0, 520},
                      DividerCase{"Negative", -0.3, 520}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectionControllerTest, TheSplitNeverGetsNarrowerThanItsTwoPanesNeed) {
    // Below 461 pixels the divider would have no room; the panes' minimums keep the split at
    // least that wide, so the divider is then placed with the list at its minimum.
    build(ChannelViewKind::bookmarks, {300, 600});
    moveTo(ids::bookmarksView, {ids::root});
    QSplitter* split = controller_->splitView();
    // The minimum is made up of 220 for the list, 1 for the handle and 240 for the pane, so asking
    // for 300 cannot be granted.
    EXPECT_GE(split->width(), 461);
    EXPECT_EQ(split->sizes().at(0), 220);
    EXPECT_GE(split->sizes().at(1), 240);
    // Here the list's share is 220 of 461, about 0.48, which nobody chose. Saving it would replace
    // the default for wider windows too.
    EXPECT_FALSE(preferences_->contains(u"ReaderBookmarksListFraction"_s));
}

TEST_F(CollectionControllerTest, TheDividerFractionIsSavedOnlyWhenTheReaderMovesIt) {
    build(ChannelViewKind::bookmarks, {1000, 600});
    moveTo(ids::bookmarksView, {ids::root});
    QSplitter* split = controller_->splitView();
    EXPECT_EQ(split->sizes().at(0), 520);
    controller_->resize(1200, 600);
    settle();
    // The divider follows the fraction and not the old width: 0.52 * 1200 = 624.
    EXPECT_EQ(split->sizes().at(0), 624);
    EXPECT_FALSE(preferences_->contains(u"ReaderBookmarksListFraction"_s));

    QWidget* handle = split->handle(1);
    dragHandle(handle, 96);
    settle();
    const int dragged = split->sizes().at(0);
    // 624 + 96 = 720; a few pixels are allowed because the handle is dragged by its centre and the
    // splitter does its own rounding.
    EXPECT_NEAR(dragged, 720, 3);
    // The fraction is taken of the whole split width, handle included, so a list of 720 in 1200 is
    // stored as 0.6.
    const double fraction = dragged / 1200.0;
    EXPECT_DOUBLE_EQ(preferences_->value(u"ReaderBookmarksListFraction"_s).toDouble(), fraction);
    EXPECT_DOUBLE_EQ(controller_->dividerFraction(), fraction);

    // A later resize places the divider from the saved fraction and saves nothing new.
    controller_->resize(1000, 600);
    settle();
    // A list of 719 in 1200 is stored as about 0.59917 and gives 599 at 1000. Saving after the
    // resize would turn that into 0.599, and repeated resizing would let the divider creep.
    EXPECT_EQ(split->sizes().at(0), qRound(1000 * fraction));
    EXPECT_DOUBLE_EQ(preferences_->value(u"ReaderBookmarksListFraction"_s).toDouble(), fraction);
}

// ---- Wheel hand-off

struct WheelCase {
    const char* name;
    // Handed to the event as its angle delta, where 120 is one notch of a common wheel; the pixel
    // delta stays empty.
    QPoint delta;
    Qt::KeyboardModifiers modifiers;
    bool movesStrip;
};

class BrowseWheel : public CollectionControllerTest,
                    public ::testing::WithParamInterface<WheelCase> {};

TEST_P(BrowseWheel, OverAColumnOrTheDetailTheStripMovesOnlyForSidewaysOrShiftedMotion) {
    build(ChannelViewKind::browse, {1000, 600});
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box});
    QScrollBar* strip = controller_->columnScrollView()->horizontalScrollBar();
    // The starting position of 100 must lie inside the range, or it would be clamped and look like
    // movement.
    ASSERT_GT(strip->maximum(), 100);
    const std::vector<QWidget*> targets = {
        table(u"browse-column-0"_s)->viewport(), table(u"browse-column-1"_s)->viewport(),
        table(u"browse-list"_s)->viewport(),
        controller_->detailController()->scrollView()->viewport()};
    for (QWidget* target : targets) {
        // Put back for each target, since the previous event may have moved the strip.
        strip->setValue(100);
        const QPointF inside(100, 40);
        QWheelEvent event(inside, target->mapToGlobal(inside), QPoint(), GetParam().delta,
                          Qt::NoButton, GetParam().modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        // Asks just whether the strip moved, so the same line serves the cases where it must stay
        // and those where it must follow.
        EXPECT_EQ(strip->value() != 100, GetParam().movesStrip)
            << target->objectName().toStdString();
    }
}

// `Equal` settles the tie: motion as large downward as sideways counts as vertical and stays with
// the view under the pointer. Shift hands even purely vertical motion to the strip.
INSTANTIATE_TEST_SUITE_P(
    Motions, BrowseWheel,
    ::testing::Values(WheelCase{"Sideways", {-120, 0}, Qt::NoModifier, true},
                      WheelCase{"Equal", {-120, -120}, Qt::NoModifier, false},
                      WheelCase{"Upward", {0, -120}, Qt::NoModifier, false},
                      WheelCase{"UpwardWithShift", {0, -120}, Qt::ShiftModifier, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectionControllerTest, VerticalMotionOverTheStripItselfDoesNothingUnlessShifted) {
    build(ChannelViewKind::browse, {1000, 600});
    moveTo(ids::browseView, {ids::root, ids::shelf, ids::box});
    ReaderColumnScrollView* strip = controller_->columnScrollView();
    strip->horizontalScrollBar()->setValue(100);
    // Sent straight to the strip's viewport and not to the column lying at that point, so it is
    // the strip's own handling that is tried and not what a table passes on.
    const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(5, 5), strip->viewport()->mapToGlobal(QPoint(5, 5)), QPoint(),
                          delta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &event);
    };
    wheel({0, -120}, Qt::NoModifier);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 100);
    wheel({0, -120}, Qt::ShiftModifier);
    // The same notch that did nothing before now moves the strip to the right, so Shift turns a
    // vertical delta of -120 into a larger horizontal position.
    EXPECT_GT(strip->horizontalScrollBar()->value(), 100);
}

} // namespace
} // namespace orrisweave
