/*
 * Drives the whole sidebar against a real manager, library and test server. Data flows both ways:
 * the manager's Channels and selection fill the model and the outline, while clicks, keys,
 * disclosure buttons and drops in the outline change the manager. A click reaches the manager at
 * once, but a row reached with an arrow key is handed over only after the keys have rested, so
 * tests wait with handedOver() before they read the manager. The accessibility tests record the
 * events sent on the way and compare them with what really changed. Most tests install their
 * Channels first and then give the sidebar its manager.
 */
#include "app/shell/channel_management_controller.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_scripting.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/sidebar_cell_view.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "app/shell/sidebar_view_controller.h"
#include "core/model/notification_center.h"
#include "core/network/installation_error.h"
#include "tests/app/shell/shell_manager_support.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace test_support;

// Adds a shown sidebar to the manager fixture. The sidebar starts without a manager; each test
// calls setChannelManager() itself once its Channels, server routes or view lister are in place.
class SidebarTest : public ShellManagerTest {
protected:
    void SetUp() override {
        ShellManagerTest::SetUp();
        sidebar = std::make_unique<SidebarViewController>();
        sidebar->resize(260, 700);
        ASSERT_TRUE(showAndExpose(sidebar.get()));
    }

    // The sidebar goes first because it was given a plain pointer to the manager, which the base
    // fixture takes down afterwards.
    void TearDown() override {
        sidebar.reset();
        ShellManagerTest::TearDown();
    }

    SidebarOutlineView* outline() const { return sidebar->outlineView(); }
    SidebarModel* model() const { return sidebar->model(); }

    // The Channel's row at the root, or an invalid index.
    QModelIndex channelRow(const QUuid& channelID) const {
        // Searches the root rows by identifier. The index it returns is not persistent, so tests
        // call this again after anything that may change the rows instead of keeping the result.
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QModelIndex index = model()->index(row, 0);
            if (index.data(SidebarModel::IdentifierRole).toUuid() == channelID) {
                return index;
            }
        }
        return {};
    }

    QModelIndex viewRow(const QUuid& channelID, const QUuid& viewID) const {
        // The search stays under one Channel because view IDs repeat between Channels: Alpha and
        // Beta often both hold firstView. For an unknown Channel the parent is invalid, which
        // means the root to a model, so the loop then compares the root rows' identifiers with the
        // view's.
        const QModelIndex channel = channelRow(channelID);
        for (int row = 0; row < model()->rowCount(channel); ++row) {
            const QModelIndex index = model()->index(row, 0, channel);
            if (index.data(SidebarModel::IdentifierRole).toUuid() == viewID) {
                return index;
            }
        }
        return {};
    }

    QToolButton* disclosure(const QUuid& channelID) const {
        // The button is found by object name, made of "disclosure-" and the Channel's UUID in
        // upper case without braces. Another spelling of the same UUID would find nothing.
        return findByName<QToolButton>(outline()->viewport(),
                                       u"disclosure-"_s +
                                           channelID.toString(QUuid::WithoutBraces).toUpper());
    }

    // The item of the selected row, none when no row is selected.
    QModelIndex selectedRow() const {
        // Returns an invalid index also when several rows are selected, so a comparison with one
        // row fails in that case as well.
        const QModelIndexList rows = outline()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first() : QModelIndex();
    }

    // Waits until the row the keyboard moved to has been handed to the manager.
    bool handedOver() const {
        // To be called after an arrow key and before reading the manager's selection. Its result
        // has to be checked, since false means that the row was still waiting when the time ran
        // out.
        return spinEventLoopUntil([this] { return !sidebar->isHandOverPending(); });
    }

    // Keeps the keys resting until endTheRest, however long what the test waits for takes.
    void holdTheRest() { sidebar->setKeyRestTime(24h); }
    // Lets the keys' rest end now; true once nothing waits to be handed over.
    bool endTheRest() {
        // The zero rest time stays in force for later keys too, until holdTheRest() is called
        // again.
        sidebar->setKeyRestTime(0ms);
        return handedOver();
    }

    // The row of the manager's selection as the outline shows it.
    QModelIndex rowOf(const std::optional<ChannelSidebarSelection>& selection) const {
        if (!selection) {
            return {};
        }
        // Relies on the fixed rows at the top: header 0, Welcome 1, Browse Channels 2, header 3.
        // Channels begin at row 4. A row added among these would shift the numbers here and in the
        // drop tests.
        switch (selection->kind()) {
        case ChannelSidebarSelection::Kind::welcome:
            return model()->index(1, 0);
        case ChannelSidebarSelection::Kind::directory:
            return model()->index(2, 0);
        case ChannelSidebarSelection::Kind::channel:
            return channelRow(selection->channelID());
        case ChannelSidebarSelection::Kind::view:
            return viewRow(selection->channelID(), selection->viewID());
        }
        return {};
    }

    // Alpha with its views Guides and Notes, selected, and the focus in the outline.
    void focusAlphaWithTwoViews() {
        // An assertion in this helper leaves only the helper, not the test. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would carry on without the Channel or the
        // focus.
        installChannel(
            "/a.json", channelA, u"Alpha"_s,
            {view(firstView, u"browse"_s, u"Guides"_s), view(secondView, u"browse"_s, u"Notes"_s)});
        sidebar->setChannelManager(manager.get());
        manager->selectChannel(channelA, std::nullopt);
        outline()->setFocus();
        ASSERT_TRUE(spinEventLoopUntil([&] { return outline()->hasFocus(); }));
    }

    // Clicks the middle of the row in the viewport's coordinates, so the row has to be scrolled
    // into view and its parents expanded.
    void clickRow(const QModelIndex& index) {
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {},
                          outline()->visualRect(index).center());
    }

    // The caller owns the result. The data is the Channel's UUID as upper-case text under the
    // sidebar's own type, which is what the model is given in a real drag.
    QMimeData* dragOf(const QUuid& channelID) const {
        auto* data = new QMimeData;
        data->setData(SidebarModel::dragMimeType(),
                      channelID.toString(QUuid::WithoutBraces).toUpper().toUtf8());
        return data;
    }

    std::unique_ptr<SidebarViewController> sidebar;
};

// ---- Rows

TEST_F(SidebarTest, WithoutChannelsThereAreFourRowsAndTheHeadersCannotBeSelected) {
    // No Channel is installed in this test, so the library is opened explicitly before the sidebar
    // asks for its rows.
    manager->openLibrary();
    sidebar->setChannelManager(manager.get());

    ASSERT_EQ(model()->rowCount(), 4);
    QStringList titles;
    for (int row = 0; row < 4; ++row) {
        titles.append(model()->index(row, 0).data().toString());
    }
    EXPECT_EQ(titles,
              (QStringList{u"Orrisweave"_s, u"Welcome"_s, u"Browse Channels"_s, u"Channels"_s}));
    // Rows 0 and 3 are the two headers. With nothing selected beforehand, a click on them must
    // leave both the outline and the manager without a selection.
    for (const int header : {0, 3}) {
        const QModelIndex index = model()->index(header, 0);
        EXPECT_FALSE(model()->flags(index).testFlag(Qt::ItemIsSelectable));
        clickRow(index);
        EXPECT_FALSE(selectedRow().isValid());
        EXPECT_FALSE(manager->sidebarSelection());
    }
    EXPECT_EQ(outline()->accessibleName(), u"Channels and views"_s);

    clickRow(model()->index(1, 0));
    EXPECT_TRUE(manager->isShowingWelcome());
    EXPECT_EQ(selectedRow(), model()->index(1, 0));
}

TEST_F(SidebarTest, ChannelsListTheirViewsAndTheSelectionFollowsTheManager) {
    installChannel(
        "/a.json", channelA, u"Alpha"_s,
        {view(firstView, u"browse"_s, u"Guides"_s), view(secondView, u"browse"_s, u"Places"_s)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(firstView)});
    sidebar->setChannelManager(manager.get());

    // Four fixed rows and two Channels. The views are children of their Channel's row and don't
    // count at the root.
    ASSERT_EQ(model()->rowCount(), 6);
    EXPECT_EQ(channelRow(channelA).data().toString(), u"Alpha"_s);
    EXPECT_EQ(model()->rowCount(channelRow(channelA)), 2);
    EXPECT_EQ(viewRow(channelA, secondView).data().toString(), u"Places"_s);
    EXPECT_EQ(viewRow(channelA, secondView).data(Qt::AccessibleDescriptionRole).toString(),
              u"View in Alpha."_s);

    // First the manager selects and the outline follows, then the click below goes the other way.
    // Neither needs a wait: only moves by key are delayed.
    manager->selectChannel(channelA, secondView);
    EXPECT_EQ(selectedRow(), viewRow(channelA, secondView));

    clickRow(channelRow(channelB));
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelB));
    EXPECT_EQ(selectedRow(), channelRow(channelB));
}

TEST_F(SidebarTest, TheCollapseStateSurvivesARebuild) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView), view(secondView)});
    sidebar->setChannelManager(manager.get());
    ASSERT_TRUE(outline()->isExpanded(channelRow(channelA)));
    QToolButton* button = disclosure(channelA);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), u"Collapse Alpha"_s);
    EXPECT_EQ(button->accessibleDescription(),
              u"Show or hide views without changing the reading location."_s);

    // The click both collapses the row and stores the state in the library. The stored value is
    // what lets a later listing of the Channels restore it.
    button->click();
    EXPECT_FALSE(outline()->isExpanded(channelRow(channelA)));
    EXPECT_FALSE(installed(channelA)->sidebar.isExpanded);
    EXPECT_EQ(disclosure(channelA)->accessibleName(), u"Expand Alpha"_s);

    // Has the sidebar list its Channels again. The row and its button are looked up anew
    // afterwards, because an index or a button from before may no longer belong to this Channel.
    manager->noteChannelsChanged();
    EXPECT_FALSE(outline()->isExpanded(channelRow(channelA)));

    disclosure(channelA)->click();
    manager->noteChannelsChanged();
    EXPECT_TRUE(outline()->isExpanded(channelRow(channelA)));
    EXPECT_TRUE(installed(channelA)->sidebar.isExpanded);
}

TEST_F(SidebarTest, ARenamedChannelKeepsItsRowsItsExpansionAndTheSelection) {
    ManagerManifest alpha =
        installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView), view(secondView)});
    sidebar->setChannelManager(manager.get());
    manager->selectChannel(channelA, secondView);
    // The addresses of the items are kept to be compared after the refresh. Equal addresses mean
    // that the rename changed the existing items instead of replacing them, so whatever is
    // attached to an item stays attached.
    const SidebarItem* channelItem = model()->itemAt(channelRow(channelA));
    const SidebarItem* viewItem = model()->itemAt(viewRow(channelA, secondView));
    ASSERT_EQ(selectedRow(), viewRow(channelA, secondView));

    // Collapsed, the Channel's row stands in for its selected view; expanded, the view's row.
    disclosure(channelA)->click();
    EXPECT_EQ(selectedRow(), channelRow(channelA));
    disclosure(channelA)->click();
    EXPECT_EQ(selectedRow(), viewRow(channelA, secondView));
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));

    alpha.name = u"Alpha Renamed"_s;
    // The changed manifest gets a new revision and is served before the refresh starts, since the
    // refresh reads it from the server. runTask() returns once the refresh is done, so the rows
    // can be checked straight away.
    alpha.revision = QUuid::createUuid();
    serve("/a.json", alpha);
    runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30));

    ASSERT_EQ(channelRow(channelA).data().toString(), u"Alpha Renamed"_s);
    EXPECT_EQ(model()->itemAt(channelRow(channelA)), channelItem);
    EXPECT_EQ(model()->itemAt(viewRow(channelA, secondView)), viewItem);
    EXPECT_TRUE(outline()->isExpanded(channelRow(channelA)));
    EXPECT_EQ(selectedRow(), viewRow(channelA, secondView));
    EXPECT_EQ(disclosure(channelA)->accessibleName(), u"Collapse Alpha Renamed"_s);
}

TEST_F(SidebarTest, KeyboardSelectionOfTheCollapsedReadingChannelKeepsTheLocation) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView), view(secondView)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(firstView)});
    sidebar->setChannelManager(manager.get());
    manager->selectChannel(channelA, secondView);
    ASSERT_EQ(selectedRow(), viewRow(channelA, secondView));

    // Collapsing moves the outline's selection to the Channel's row, not the manager's.
    disclosure(channelA)->click();
    EXPECT_EQ(selectedRow(), channelRow(channelA));
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));

    outline()->setFocus();
    // Clearing the selection leaves the current index in place. Space then selects the Channel's
    // row by keyboard without moving to it, which separates selecting a row from travelling to
    // another one.
    outline()->selectionModel()->clearSelection();
    ASSERT_EQ(outline()->currentIndex(), channelRow(channelA));
    // The keyboard's selection of the current row.
    QTest::keyClick(outline(), Qt::Key_Space);
    EXPECT_EQ(selectedRow(), channelRow(channelA));

    // The collapsed row only stands in for the view being read. If selecting it by keyboard were
    // handed over as a choice of the Channel, the reading location would jump from the second view
    // to the Channel itself.
    EXPECT_EQ(manager->library()->activeLocation()->viewID, std::optional(secondView));
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));

    // A click reaches the manager: the Channel itself is selected.
    clickRow(channelRow(channelA));
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
}

TEST_F(SidebarTest, AChannelWhoseViewsCannotBeListedShowsAStatusRow) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    // Beta is followed on another computer; its content has not downloaded here yet.
    server.route("/b.json", TestHTTPResponse::withBody(404, "not yet"));
    // Gives the library a Channel that it knows but has no content for. The route above answers
    // 404, so an attempt to download it can't turn it into an installed one during the test.
    runTask(manager->library()->applyRemoteMemberships(
        {{channelB, server.url(u"/b.json"_s), u"Beta"_s, false, 1, QUuid::createUuid()}}, {}));
    const QString failure =
        ChannelInstallationError::contentUnavailable(channelA).errorDescription();
    // Fails for Alpha alone and passes other Channels on to the manager. It has to be set before
    // setChannelManager(), which lists the views; the error thrown here becomes the status row
    // below Alpha.
    sidebar->setViewLister([this](const QUuid& channelID) -> std::vector<ChannelView> {
        if (channelID == channelA) {
            throw ChannelInstallationError::contentUnavailable(channelA);
        }
        return manager->sidebarViews(channelID);
    });
    sidebar->setChannelManager(manager.get());
    manager->selectChannel(channelA, std::nullopt);
    ASSERT_EQ(selectedRow(), channelRow(channelA));

    // The status row takes the place of the views, so Alpha has exactly one child although a view
    // is installed. Its reason must read the same in the model's tool tip and in the cell's.
    ASSERT_EQ(model()->rowCount(channelRow(channelA)), 1);
    const QModelIndex status = model()->index(0, 0, channelRow(channelA));
    EXPECT_EQ(status.data().toString(), u"Couldn\u2019t restore saved views"_s);
    EXPECT_EQ(status.data(Qt::ToolTipRole).toString(), plainToolTip(failure));
    EXPECT_FALSE(model()->flags(status).testFlag(Qt::ItemIsSelectable));
    SidebarCellView* cell = outline()->cellForRow(status);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isStatus());
    EXPECT_TRUE(cell->symbolView()->isVisible());
    EXPECT_FALSE(cell->activitySlot()->isVisible());
    EXPECT_EQ(cell->toolTip(), plainToolTip(failure));
    // A click on the status row, a header or the empty area below the rows changes nothing.
    const QPoint below(40, outline()->viewport()->height() - 5);
    // The seven rows are at most 38 pixels high each, 266 together, so in a sidebar 700 high the
    // point near the bottom lies below them. The assertion keeps the last click from landing on a
    // row if that changes.
    ASSERT_FALSE(outline()->indexAt(below).isValid());
    // Here a Channel is selected before the clicks, unlike in the test of the headers. A row that
    // can't be selected must not clear that selection either.
    for (const QModelIndex& row : {status, model()->index(3, 0)}) {
        clickRow(row);
        EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
        EXPECT_EQ(selectedRow(), channelRow(channelA));
    }
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    EXPECT_EQ(selectedRow(), channelRow(channelA));

    // A Channel without an installed copy has no rows under it and nothing to open.
    ASSERT_TRUE(channelRow(channelB).isValid());
    EXPECT_EQ(model()->rowCount(channelRow(channelB)), 0);
    // Without children there is nothing to disclose, so Beta has no button. Alpha keeps its button
    // because the status row counts as a child.
    EXPECT_EQ(outline()->disclosureButtonForRow(channelRow(channelB)), nullptr);
    EXPECT_NE(outline()->disclosureButtonForRow(channelRow(channelA)), nullptr);
}

TEST_F(SidebarTest, RowsAreTallOrShortWithTwoPixelsBetweenThem) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView), view(secondView)});
    sidebar->setChannelManager(manager.get());
    // Measures the row in the outline, spacing included: 30 + 2 = 32 for headers and views, 36 + 2
    // = 38 for Welcome, Browse Channels and Channels.
    const auto height = [&](const QModelIndex& index) {
        return outline()->visualRect(index).height();
    };
    // Rows are 36 or 30 high, plus the 2 pixels that separate them from the next.
    EXPECT_EQ(height(model()->index(0, 0)), 32);
    EXPECT_EQ(height(model()->index(1, 0)), 38);
    EXPECT_EQ(height(model()->index(2, 0)), 38);
    EXPECT_EQ(height(channelRow(channelA)), 38);
    EXPECT_EQ(height(viewRow(channelA, secondView)), 32);

    // Each cell leaves the spacing clear: a 2-pixel gap between one row's cell and the next's.
    const QModelIndex first = viewRow(channelA, firstView);
    const QModelIndex second = viewRow(channelA, secondView);
    SidebarCellView* upper = outline()->cellForRow(first);
    SidebarCellView* lower = outline()->cellForRow(second);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->height(), 30);
    EXPECT_EQ(outline()->cellForRow(channelRow(channelA))->height(), 36);
    // y() plus height() is the first pixel below the upper cell. With cells 30 high in rows of 32,
    // the next cell begins two pixels further down.
    EXPECT_EQ(lower->y() - (upper->y() + upper->height()), 2);
}

// ---- Keyboard

TEST_F(SidebarTest, TheKeyboardMovesThroughTheRowsOpensAndClosesChannelsAndActsWithReturn) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView), view(secondView)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(firstView)});
    sidebar->setChannelManager(manager.get());
    // Starts from Welcome, the topmost row that can be selected, so that the first Up has nowhere
    // to go.
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    outline()->setFocus();
    ASSERT_TRUE(outline()->hasFocus());
    EXPECT_EQ(outline()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    // Up from "Welcome" stays there: the header above cannot be selected.
    QTest::keyClick(outline(), Qt::Key_Up);
    EXPECT_EQ(selectedRow(), model()->index(1, 0));
    // Down: "Browse Channels", then over the "Channels" header to the first Channel.
    QTest::keyClick(outline(), Qt::Key_Down);
    ASSERT_TRUE(handedOver());
    EXPECT_TRUE(manager->isShowingDirectory());
    QTest::keyClick(outline(), Qt::Key_Down);
    ASSERT_TRUE(handedOver());
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    EXPECT_EQ(selectedRow(), channelRow(channelA));
    QTest::keyClick(outline(), Qt::Key_Down);
    ASSERT_TRUE(handedOver());
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, firstView));
    EXPECT_EQ(selectedRow(), viewRow(channelA, firstView));
    // Two keys without a wait between them: from Guides to Alpha, then over the header to Browse
    // Channels. Only where the keys come to rest is checked in the manager.
    QTest::keyClick(outline(), Qt::Key_Up);
    QTest::keyClick(outline(), Qt::Key_Up);
    ASSERT_TRUE(handedOver());
    EXPECT_TRUE(manager->isShowingDirectory());

    // Right and Left open and close the current Channel; both are stored.
    QTest::keyClick(outline(), Qt::Key_Down);
    ASSERT_TRUE(handedOver());
    ASSERT_EQ(outline()->currentIndex(), channelRow(channelA));
    // Opening and closing by key is stored at once, like the button's click, so there is no wait
    // before the library is read.
    QTest::keyClick(outline(), Qt::Key_Left);
    EXPECT_FALSE(outline()->isExpanded(channelRow(channelA)));
    EXPECT_FALSE(installed(channelA)->sidebar.isExpanded);
    QTest::keyClick(outline(), Qt::Key_Right);
    EXPECT_TRUE(outline()->isExpanded(channelRow(channelA)));
    EXPECT_TRUE(installed(channelA)->sidebar.isExpanded);

    // Return on the collapsed row of the Channel being read opens the Channel itself, as a click
    // does; the selection alone kept the reading location.
    manager->selectChannel(channelA, secondView);
    disclosure(channelA)->click();
    ASSERT_EQ(selectedRow(), channelRow(channelA));
    outline()->setFocus();
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));
    // Return acts immediately, without waiting for a rest. That is why the manager can be read on
    // the next line.
    QTest::keyClick(outline(), Qt::Key_Return);
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
}

// ---- Assistive tools

// A move of the keyboard is spoken with the key: the row's focus event goes out before the
// manager hears of the row. Of the sidebar's own texts only those that changed are reported,
// and none of a part that is hidden or has no name.
TEST_F(SidebarTest, AMoveIsSpokenBeforeTheManagerHearsOfItAndReportsLittleElse) {
    installChannel(
        "/a.json", channelA, u"Alpha"_s,
        {view(firstView, u"browse"_s, u"Guides"_s), view(secondView, u"browse"_s, u"Notes"_s)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(firstView)});
    sidebar->setChannelManager(manager.get());
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    outline()->setFocus();
    ASSERT_TRUE(spinEventLoopUntil([&] { return outline()->hasFocus(); }));
    // At most this many events per move: the selection's removal and addition, the focus, and a
    // few texts that really changed (a Channel row that now says which view is read).
    constexpr std::size_t eventsPerMove = 8;
    // Looks at name and description events only. The cast gives null for an object that isn't a
    // widget, and such an event passes the visibility check; a widget has to be visible, and a
    // name must be there in both cases.
    const auto reportsNoUnreachableText = [](const std::vector<AccessibilityEvent>& events) {
        for (const AccessibilityEvent& event : events) {
            if (event.type != QAccessible::NameChanged &&
                event.type != QAccessible::DescriptionChanged) {
                continue;
            }
            const auto* widget = qobject_cast<const QWidget*>(event.object.data());
            EXPECT_FALSE(event.name.isEmpty()) << describe(event);
            EXPECT_TRUE(widget == nullptr || widget->isVisible()) << describe(event);
        }
    };
    // Walks down from Welcome and then one step back. Alpha is expanded, so its two views lie
    // between it and Beta, and Up from Beta lands on Notes, not on Alpha.
    const struct {
        int key;
        QString title;
        ChannelSidebarSelection selection;
    } moves[] = {
        {Qt::Key_Down, u"Browse Channels"_s, ChannelSidebarSelection::directory()},
        {Qt::Key_Down, u"Alpha"_s, ChannelSidebarSelection::channel(channelA)},
        {Qt::Key_Down, u"Guides"_s, ChannelSidebarSelection::view(channelA, firstView)},
        {Qt::Key_Down, u"Notes"_s, ChannelSidebarSelection::view(channelA, secondView)},
        {Qt::Key_Down, u"Beta"_s, ChannelSidebarSelection::channel(channelB)},
        {Qt::Key_Up, u"Notes"_s, ChannelSidebarSelection::view(channelA, secondView)},
    };
    // Each row's name, help and tool tip, top to bottom.
    const auto rowTexts = [&] {
        // indexBelow() follows the rows as displayed, so the views of an expanded Channel are
        // included and those of a collapsed one are not. The position in the list is therefore the
        // row's position on screen.
        std::vector<QString> texts;
        for (QModelIndex row = model()->index(0, 0); row.isValid();
             row = outline()->indexBelow(row)) {
            texts.push_back(row.data(Qt::AccessibleTextRole).toString() + u'|' +
                            row.data(Qt::AccessibleDescriptionRole).toString() + u'|' +
                            row.data(Qt::ToolTipRole).toString());
        }
        return texts;
    };
    AccessibilityEventRecorder recorder;
    for (const auto& move : moves) {
        SCOPED_TRACE(move.title.toStdString());
        // Kept to prove the order: after the key the outline has moved and the focus was reported,
        // yet the manager must still hold this old selection until the keys have rested.
        const std::optional<ChannelSidebarSelection> before = manager->sidebarSelection();
        const std::vector<QString> textsBefore = rowTexts();
        recorder.clear();
        QTest::keyClick(outline(), Qt::Key(move.key));
        const std::vector<AccessibilityEvent> focus =
            recorder.eventsOf(QAccessible::Focus, outline());
        // Exactly one focus event for each key; a second one would make a screen reader speak
        // twice. The assertion also guards the front() calls that follow.
        ASSERT_EQ(focus.size(), 1u);
        EXPECT_EQ(focus.front().name, move.title) << describe(focus.front());
        // The row is spoken before the move reports anything else.
        EXPECT_EQ(recorder.events().front().type, QAccessible::Focus)
            << describe(recorder.events().front());
        EXPECT_EQ(manager->sidebarSelection(), before);

        ASSERT_TRUE(handedOver());
        EXPECT_EQ(manager->sidebarSelection(), move.selection);
        EXPECT_LE(recorder.events().size(), eventsPerMove);
        reportsNoUnreachableText(recorder.events());
        // Each report of changed data has assistive tools read rows again: only rows whose
        // texts changed are reported.
        const std::vector<QString> textsAfter = rowTexts();
        // The two lists are compared position by position, which makes sense only if no row
        // appeared or vanished during the move. The walk neither opens nor closes a Channel.
        ASSERT_EQ(textsAfter.size(), textsBefore.size());
        std::size_t changedRows = 0;
        for (std::size_t row = 0; row < textsAfter.size(); ++row) {
            changedRows += textsAfter[row] != textsBefore[row] ? 1 : 0;
        }
        std::size_t reportedRows = 0;
        for (const AccessibilityEvent& event :
             recorder.eventsOf(QAccessible::TableModelChanged, outline())) {
            if (event.modelChange == QAccessibleTableModelChangeEvent::DataChanged) {
                // An event covers a range with both ends included: rows 4 to 4 count as one, rows
                // 4 to 7 as four. Reporting such a range when just one text in it changed would
                // exceed changedRows and fail.
                reportedRows += std::size_t(event.lastRow - event.firstRow + 1);
            }
        }
        EXPECT_LE(reportedRows, changedRows);
    }

    // Re-filling the rows with what they show already reports nothing.
    recorder.clear();
    // Follows a clear() with no change in between, so a text event after it could only repeat what
    // assistive tools were already told.
    sidebar->refreshVisibleRows();
    EXPECT_TRUE(recorder.eventsOf(QAccessible::NameChanged).empty());
    EXPECT_TRUE(recorder.eventsOf(QAccessible::DescriptionChanged).empty());
}

// Two keys in quick succession: each row is spoken, and only the second is handed over.
TEST_F(SidebarTest, ASecondKeyBeforeTheHandOverSpeaksItsRowAndReplacesTheFirst) {
    ASSERT_NO_FATAL_FAILURE(focusAlphaWithTwoViews());
    QObject observer;
    std::vector<std::optional<ChannelSidebarSelection>> handedSelections;
    // Notes the manager's selection each time a change is announced. Had Guides been handed over
    // before Notes, the list would hold two entries instead of one.
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::channelSelectionDidChangeNotification), manager.get(), &observer,
        [&](const Notification&) { handedSelections.push_back(manager->sidebarSelection()); });
    AccessibilityEventRecorder recorder;

    // No wait stands between the keys, so the second arrives while the first row is still pending.
    // Both rows get their focus event at once, as that doesn't depend on the hand-over.
    QTest::keyClick(outline(), Qt::Key_Down);
    QTest::keyClick(outline(), Qt::Key_Down);

    const std::vector<AccessibilityEvent> focus = recorder.eventsOf(QAccessible::Focus, outline());
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[0].name, u"Guides"_s) << describe(focus[0]);
    EXPECT_EQ(focus[1].name, u"Notes"_s) << describe(focus[1]);
    ASSERT_TRUE(handedOver());
    EXPECT_EQ(handedSelections, (std::vector<std::optional<ChannelSidebarSelection>>{
                                    ChannelSidebarSelection::view(channelA, secondView)}));
    EXPECT_EQ(selectedRow(), viewRow(channelA, secondView));
}

// ---- Selections made elsewhere

// The D-Bus Show of a script, sent from a connection of its own on a bus of the test's own.
class ScriptedShow {
public:
    // The connections are opened from the session under names with a fresh UUID, because QtDBus
    // keeps connections by name and a repeated name could give back an earlier one. Publishing
    // comes last, when the reader's connection exists.
    ScriptedShow(ChannelManager& manager, QWidget& window)
        : scripting_(&manager, &window),
          reader_(session_.connect(u"reader-"_s + QUuid::createUuid().toString())),
          script_(session_.connect(u"script-"_s + QUuid::createUuid().toString())) {
        published_ = scripting_.publish(reader_);
    }

    bool isPublished() const { return published_; }

    // True once the reader has answered.
    bool show(const QUuid& channelID) {
        // Addressed to the unique bus name of the reader's connection, so the call needs no
        // well-known service name on the bus.
        QDBusMessage message =
            QDBusMessage::createMethodCall(reader_.baseService(), ReaderScripting::objectPath,
                                           ReaderScripting::interfaceName, u"Show"_s);
        message.setArguments({channelID.toString(QUuid::WithoutBraces).toUpper()});
        // Caller and reader live in the same thread. A blocking call would stop the event loop
        // that has to answer it, so the call is sent asynchronously and the loop is spun. The wait
        // ends after 30 seconds, before the call's own limit of 60; an error reply counts as
        // failure.
        QDBusPendingCall call = script_.asyncCall(message, 60000);
        return spinEventLoopUntil([&] { return call.isFinished(); }, 30s) && !call.isError();
    }

private:
    // The order of these members matters: they are built from top to bottom, and both connections
    // need the session. On destruction they go in reverse, so the session outlives the connections
    // and the scripting object.
    PrivateDBusSession session_;
    ReaderScripting scripting_;
    QDBusConnection reader_;
    QDBusConnection script_;
    bool published_ = false;
};

// A key moves the outline at once and hands its row over once the keys rest. Whatever selects
// in between wins: the key's row is not handed over after it, the outline shows what was
// selected, and the next key moves on from there.
TEST_F(SidebarTest, ASelectionMadeBeforeTheKeysRestIsNotUndoneByTheKey) {
    // Beta is installed before the helper runs, because the helper gives the sidebar its manager
    // and selects Alpha, and that state is where each case starts.
    installChannel("/b.json", channelB, u"Beta"_s, {view(thirdView, u"browse"_s, u"Overview"_s)});
    ASSERT_NO_FATAL_FAILURE(focusAlphaWithTwoViews());
    ScriptedShow script(*manager, *sidebar);
    ASSERT_TRUE(script.isPublished());
    ChannelManagementController links(sidebar.get());
    links.setChannelManager(manager.get());
    const QString betaLink =
        u"orrisweave://channel?url="_s +
        QString::fromLatin1(QUrl::toPercentEncoding(server.url(u"/b.json"_s).absoluteString()));

    const struct {
        const char* name;
        std::function<void()> select;
    } cases[] = {
        {"a script's Show", [&] { EXPECT_TRUE(script.show(channelB)); }},
        // The same selection made again: the key's row loses all the same.
        {"a script's Show of the Channel being read", [&] { EXPECT_TRUE(script.show(channelA)); }},
        {"a Channel link", [&] { links.openChannelLinks({betaLink}); }},
        {"a click", [&] { clickRow(channelRow(channelB)); }},
    };
    for (const auto& selection : cases) {
        SCOPED_TRACE(selection.name);
        manager->selectChannel(channelA, std::nullopt);
        outline()->setFocus();
        ASSERT_EQ(selectedRow(), channelRow(channelA));
        // The row must still be pending when the other selection arrives. A D-Bus call runs the
        // event loop and may take a while, so with an ordinary rest time the key's row could be
        // handed over before it.
        holdTheRest();
        QTest::keyClick(outline(), Qt::Key_Down);
        ASSERT_EQ(selectedRow(), viewRow(channelA, firstView));
        ASSERT_TRUE(sidebar->isHandOverPending());

        selection.select();
        // What was selected is asked of the manager instead of being written down for each case.
        // It only has to differ from the key's row, Guides, or the test couldn't tell which of the
        // two won.
        const std::optional<ChannelSidebarSelection> made = manager->sidebarSelection();
        ASSERT_TRUE(made);
        ASSERT_NE(made, ChannelSidebarSelection::view(channelA, firstView));
        // With the rest over, a row still waiting would be handed over now and replace the
        // selection. That nothing of the kind happens is the point of the checks that follow.
        ASSERT_TRUE(endTheRest());
        EXPECT_EQ(manager->sidebarSelection(), made);
        EXPECT_EQ(selectedRow(), rowOf(made));

        // On from there.
        outline()->setFocus();
        // Worked out before the key is pressed, from the selection that won. If the outline had
        // kept Guides as its current row, Down would go on from there and miss this index.
        const QModelIndex next = outline()->indexBelow(rowOf(made));
        QTest::keyClick(outline(), Qt::Key_Down);
        EXPECT_EQ(selectedRow(), next);
        ASSERT_TRUE(endTheRest());
        EXPECT_EQ(rowOf(manager->sidebarSelection()), next);
    }
}

// The manager tells its selection again when a refresh ends, having selected nothing: the key's
// row stays selected, and is the one handed over once the keys rest.
TEST_F(SidebarTest, AKeysRowOutlastsTheManagerTellingItsSelectionAgain) {
    const ManagerManifest alpha = installChannel(
        "/a.json", channelA, u"Alpha"_s,
        {view(firstView, u"browse"_s, u"Guides"_s), view(secondView, u"browse"_s, u"Notes"_s)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(thirdView)});
    sidebar->setChannelManager(manager.get());
    manager->selectChannel(channelA, std::nullopt);
    outline()->setFocus();
    ASSERT_TRUE(spinEventLoopUntil([&] { return outline()->hasFocus(); }));
    // Counts the announcements during the refresh. Without at least one of them the test would say
    // nothing about a selection that is told again.
    int told = 0;
    QObject observer;
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::channelSelectionDidChangeNotification), manager.get(), &observer,
        [&](const Notification&) { ++told; });
    AccessibilityEventRecorder recorder;
    // The refresh runs the event loop until it is finished, so the rest is held; otherwise Guides
    // could be handed over in the middle of it.
    holdTheRest();

    QTest::keyClick(outline(), Qt::Key_Down);
    // A new revision, so that the refresh updates the Channel.
    ManagerManifest revised = alpha;
    revised.revision = QUuid::createUuid();
    serve("/a.json", revised);
    ASSERT_EQ(runTask(manager->refreshChannelInForeground(channelA), 30s),
              ChannelRefreshResult::updated);
    ASSERT_GT(told, 0);
    // The two sides differ on purpose here: the manager still has Alpha, while the outline is
    // already on Guides. An outline that simply copied each announced selection would have gone
    // back to Alpha.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    EXPECT_EQ(selectedRow(), viewRow(channelA, firstView));
    // Lands on Notes only if Guides is still the current row. From Alpha the same key would have
    // led to Guides again.
    QTest::keyClick(outline(), Qt::Key_Down);
    EXPECT_EQ(selectedRow(), viewRow(channelA, secondView));

    // Only the keys' rows were spoken.
    const std::vector<AccessibilityEvent> focus = recorder.eventsOf(QAccessible::Focus, outline());
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[0].name, u"Guides"_s) << describe(focus[0]);
    EXPECT_EQ(focus[1].name, u"Notes"_s) << describe(focus[1]);
    ASSERT_TRUE(endTheRest());
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));
    EXPECT_EQ(selectedRow(), viewRow(channelA, secondView));
}

// Showing a view may have the Channels listed again with nothing changed. The row a screen
// reader was told of stays the object it asks about, also when it asks late, and nothing is
// reported of rows that say what they said.
TEST_F(SidebarTest, ARowStaysTheSameObjectWhenTheChannelsAreListedAgainUnchanged) {
    ASSERT_NO_FATAL_FAILURE(focusAlphaWithTwoViews());
    AccessibilityEventRecorder recorder;
    QTest::keyClick(outline(), Qt::Key_Down);
    ASSERT_TRUE(handedOver());
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(outline());
    ASSERT_NE(tree, nullptr);
    QAccessibleInterface* row = tree->focusChild();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->text(QAccessible::Name), u"Guides"_s);
    // The ID stands for what a screen reader keeps of the row. Qt drops an ID when its interface
    // is deleted, so the lookup after the new listing would give null if the row had been
    // replaced.
    const QAccessible::Id id = QAccessible::uniqueId(row);
    // Forgets the events of the key itself, so that what is recorded from here on comes from
    // listing the Channels again.
    recorder.clear();

    manager->noteChannelsChanged();

    QAccessibleInterface* asked = QAccessible::accessibleInterface(id);
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(asked->isValid());
    EXPECT_EQ(asked->text(QAccessible::Name), u"Guides"_s);
    // Compares the interfaces themselves: the outline must name the very object the reader already
    // knows, not an equal one made for the occasion.
    EXPECT_EQ(tree->focusChild(), asked);
    EXPECT_TRUE(recorder.eventsOf(QAccessible::Focus).empty());
    // Nothing a row says changed: nothing is reported, so nothing is read again.
    EXPECT_TRUE(recorder.eventsOf(QAccessible::TableModelChanged, outline()).empty());
    EXPECT_TRUE(recorder.eventsOf(QAccessible::NameChanged).empty());
    EXPECT_TRUE(recorder.eventsOf(QAccessible::DescriptionChanged).empty());
    EXPECT_EQ(selectedRow(), viewRow(channelA, firstView));
}

// A screen reader asks for the place of every object an event tells of: each row's cell and
// disclosure button stand in their row, spare ones in the outline, and no question finds a child
// the outline does not know. The rows still say their name, help and whether they are open.
TEST_F(SidebarTest, EveryObjectAKeyWalkTellsOfHasItsPlaceInTheTree) {
    installChannel(
        "/a.json", channelA, u"Alpha"_s,
        {view(firstView, u"browse"_s, u"Guides"_s), view(secondView, u"browse"_s, u"Notes"_s)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(firstView)});
    WarningCatcher warnings;
    // Both helpers start before the sidebar gets its manager, so the events and warnings of
    // filling the rows are examined too. This is the one test that reads placedInParent, and the
    // one that passes true to the recorder.
    AccessibilityEventRecorder recorder(true);
    sidebar->setChannelManager(manager.get());
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    outline()->setFocus();
    ASSERT_TRUE(spinEventLoopUntil([&] { return outline()->hasFocus(); }));
    // From Welcome: down to Browse Channels and Alpha, close Alpha, on to Beta, back to Alpha and
    // open it, through Guides and Notes to Beta, close Beta, then End and Home. So rows appear and
    // vanish under the walk, and cells and buttons change hands.
    const Qt::Key keys[] = {Qt::Key_Down, Qt::Key_Down,  Qt::Key_Left, Qt::Key_Down,
                            Qt::Key_Up,   Qt::Key_Right, Qt::Key_Down, Qt::Key_Down,
                            Qt::Key_Down, Qt::Key_Left,  Qt::Key_End,  Qt::Key_Home};
    for (const Qt::Key key : keys) {
        QTest::keyClick(outline(), key);
        ASSERT_TRUE(handedOver());
    }
    // Two clicks close Alpha and open it again. That adds the button's events to the record and
    // leaves the row expanded, which the state checks below need.
    disclosure(channelA)->click();
    disclosure(channelA)->click();
    ASSERT_FALSE(recorder.events().empty());
    for (const AccessibilityEvent& event : recorder.events()) {
        EXPECT_TRUE(event.placedInParent) << describe(event);
    }
    // Only the two messages about children that don't fit the accessible tree count as failures;
    // other warnings are let through.
    for (const QString& warning : warnings.warnings()) {
        EXPECT_FALSE(warning.contains(u"invalid child"_s) || warning.contains(u"Fix my children"_s))
            << warning.toStdString();
    }
    for (const std::string& fault : misplacedAccessibleNodes(*sidebar)) {
        ADD_FAILURE() << fault;
    }

    const QModelIndex alpha = channelRow(channelA);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(outline());
    ASSERT_NE(tree->tableInterface(), nullptr);
    QAccessibleInterface* row = nullptr;
    // Searches by role as well as by name, since a cell or another child of the outline may also
    // be called Alpha.
    for (int index = 0; index < tree->childCount() && row == nullptr; ++index) {
        QAccessibleInterface* child = tree->child(index);
        if (child->role() == QAccessible::TreeItem &&
            child->text(QAccessible::Name) == u"Alpha"_s) {
            row = child;
        }
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Description),
              alpha.data(Qt::AccessibleDescriptionRole).toString());
    EXPECT_TRUE(row->state().expandable);
    EXPECT_TRUE(row->state().expanded);
    QTest::keyClick(outline(), Qt::Key_Home);
    // Walks to Alpha by key. From Welcome two steps are enough; the limit of five ends the loop if
    // the row is never reached, and the assertion after it reports that.
    for (int down = 0; outline()->currentIndex() != alpha && down < 5; ++down) {
        QTest::keyClick(outline(), Qt::Key_Down);
    }
    ASSERT_EQ(outline()->currentIndex(), alpha);
    QTest::keyClick(outline(), Qt::Key_Left);
    // `row` was fetched while Alpha was open. The same interface must now answer "collapsed", so
    // it has to read its state from the outline each time it is asked.
    EXPECT_TRUE(row->state().collapsed);
    EXPECT_FALSE(row->state().expanded);
    // The row holds what draws it alone, so that a screen reader names it by the Channel: its
    // disclosure button stands in the branch area, the outline's, as the toolkit's own branch
    // indicators are.
    QAccessibleInterface* cell =
        QAccessible::queryAccessibleInterface(outline()->cellForRow(alpha));
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(outline()->disclosureButtonForRow(alpha));
    EXPECT_EQ(cell->parent(), row);
    EXPECT_EQ(row->childCount(), 1);
    EXPECT_EQ(row->child(0), cell);
    EXPECT_EQ(button->parent(), tree);
    // Checks both directions: the outline gives an index for its button, and that index leads back
    // to the same button. A parent that doesn't list its child would leave a screen reader unable
    // to place it.
    EXPECT_GE(tree->indexOfChild(button), 0);
    EXPECT_EQ(tree->child(tree->indexOfChild(button)), button);
    EXPECT_EQ(button->role(), QAccessible::PushButton);
    EXPECT_EQ(button->text(QAccessible::Name), u"Expand Alpha"_s);
    EXPECT_EQ(row->indexOfChild(button), -1);
}

// ---- Reordering

TEST_F(SidebarTest, ADropBetweenChannelsStoresTheNewOrder) {
    installChannel("/a.json", channelA, u"A"_s, {view(firstView)});
    installChannel("/b.json", channelB, u"B"_s, {view(firstView)});
    installChannel("/c.json", channelC, u"C"_s, {view(firstView)});
    sidebar->setChannelManager(manager.get());
    // Kept in a unique_ptr because dropMimeData() doesn't take ownership of the data.
    const std::unique_ptr<QMimeData> a(dragOf(channelA));

    // A drop row names the gap before that row. With A, B and C at rows 4, 5 and 6, a drop at 6
    // falls between B and C. Once A has left its old place it stands at row 5, giving B, A, C.
    EXPECT_TRUE(model()->canDropMimeData(a.get(), Qt::MoveAction, 6, 0, {}));
    EXPECT_TRUE(model()->dropMimeData(a.get(), Qt::MoveAction, 6, 0, {}));
    // The rows follow once the order is stored.
    EXPECT_TRUE(spinEventLoopUntil([&] { return channelNames().front() == u"B"_s; }));
    EXPECT_EQ(channelNames(), (QStringList{u"B"_s, u"A"_s, u"C"_s}));
    EXPECT_EQ(channelRow(channelA).row(), 5);

    const std::unique_ptr<QMimeData> c(dragOf(channelC));
    // Row 4 is the gap just before the first Channel, the smallest drop row that is accepted. C
    // moves there from the end and the others shift down by one.
    EXPECT_TRUE(model()->dropMimeData(c.get(), Qt::MoveAction, 4, 0, {}));
    EXPECT_TRUE(spinEventLoopUntil([&] { return channelNames().front() == u"C"_s; }));
    EXPECT_EQ(channelNames(), (QStringList{u"C"_s, u"B"_s, u"A"_s}));
}

TEST_F(SidebarTest, DropsAmongTheHeadersOnARowOrFromElsewhereAreRefused) {
    installChannel("/a.json", channelA, u"A"_s, {view(firstView)});
    installChannel("/b.json", channelB, u"B"_s, {view(firstView)});
    sidebar->setChannelManager(manager.get());
    const std::unique_ptr<QMimeData> a(dragOf(channelA));
    // The right type with content that isn't a UUID, while the next one is a UUID under the wrong
    // type. So both the type and the content have to be checked by the model.
    auto unknown = std::make_unique<QMimeData>();
    unknown->setData(SidebarModel::dragMimeType(), "not a uuid");
    auto text = std::make_unique<QMimeData>();
    text->setText(u"AA000000-0000-4000-8000-00000000000A"_s);
    struct Case {
        const char* what;
        const QMimeData* data;
        int row;
        QModelIndex parent;
    };
    // Qt passes row -1 for a drop on the parent item itself and another number for a gap among its
    // children. With four fixed rows, gaps 0 and 3 lie above the first Channel. Gap 5, between A
    // and B, is a valid place, so the plain text is refused for its type alone.
    for (const Case& example : {
             Case{"among the headers", a.get(), 3, {}},
             Case{"at the top", a.get(), 0, {}},
             Case{"on a row", a.get(), -1, channelRow(channelB)},
             Case{"on the root", a.get(), -1, {}},
             Case{"among a Channel's views", a.get(), 0, channelRow(channelB)},
             Case{"of another type", text.get(), 5, {}},
         }) {
        SCOPED_TRACE(example.what);
        EXPECT_FALSE(
            model()->canDropMimeData(example.data, Qt::MoveAction, example.row, 0, example.parent));
        EXPECT_FALSE(
            model()->dropMimeData(example.data, Qt::MoveAction, example.row, 0, example.parent));
    }
    EXPECT_FALSE(model()->dropMimeData(unknown.get(), Qt::MoveAction, 5, 0, {}));
    EXPECT_EQ(channelNames(), (QStringList{u"A"_s, u"B"_s}));

    // A drag that did not start in this outline is not even considered.
    QDragMoveEvent move(outline()->visualRect(channelRow(channelB)).topLeft() + QPoint(20, 1),
                        Qt::MoveAction, a.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(outline()->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
}

// ---- Cells

TEST_F(SidebarTest, TheChannelRowNamesTheViewBeingReadOnlyWhileCollapsed) {
    installChannel("/a.json", channelA, u"Alpha"_s,
                   {view(firstView, u"browse"_s, u"Guides"_s), view(secondView)});
    sidebar->setChannelManager(manager.get());
    manager->selectChannel(channelA, firstView);
    // Looks the row up on each call, so the same lambda gives the current help before and after
    // the collapse.
    const auto help = [&] {
        return channelRow(channelA).data(Qt::AccessibleDescriptionRole).toString();
    };
    EXPECT_FALSE(help().contains(u"Reading"_s)) << help().toStdString();

    disclosure(channelA)->click();

    EXPECT_TRUE(help().contains(u"Reading Guides."_s)) << help().toStdString();
    SidebarCellView* cell = outline()->cellForRow(channelRow(channelA));
    ASSERT_NE(cell, nullptr);
    // The cell and the model must say the same, since assistive tools may reach either of them.
    EXPECT_EQ(cell->accessibleDescription(), help());
    EXPECT_EQ(cell->accessibleName(), u"Alpha"_s);
}

TEST_F(SidebarTest, ARefreshingChannelSpinsAndAnUnviewedOneShowsItsDot) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    sidebar->setChannelManager(manager.get());
    const QModelIndex row = channelRow(channelA);
    // Whether a freshly installed Channel counts as unviewed is left to the manager. The test asks
    // it and expects the row to agree, both here and after the refresh.
    const bool unviewed = manager->channelsWithUnviewedUpdates().contains(channelA);
    EXPECT_EQ(row.data(SidebarModel::PartIdentifiersRole).toStringList(),
              unviewed ? QStringList{u"channel-update-dot"_s} : QStringList{});

    // With responses held back the refresh can't finish, so the spinner can be examined for as
    // long as needed. StartedTask lets the test go on meanwhile, where runTask() would wait for an
    // answer that never comes.
    client->holdResponses();
    StartedTask<ChannelRefreshResult> refresh(manager->refreshChannelInForeground(channelA));
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 1; }));

    SidebarCellView* cell = outline()->cellForRow(channelRow(channelA));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->refreshSpinner()->isAnimating());
    EXPECT_TRUE(cell->refreshSpinner()->isVisible());
    EXPECT_FALSE(cell->updateIndicator()->isVisible());
    // While refreshing, the row lists the spinner as its only part, even if there is an unviewed
    // update: spinner and dot exclude each other here as in the cell.
    EXPECT_EQ(channelRow(channelA).data(SidebarModel::PartIdentifiersRole).toStringList(),
              QStringList{u"channel-refresh-spinner"_s});
    EXPECT_TRUE(cell->accessibleDescription().endsWith(u"Refreshing Channel."_s));

    client->release(0);
    // Waits for the refresh to end before the cell is read. The cell is then fetched again, since
    // the outline may have given the row another one.
    refresh.result();

    cell = outline()->cellForRow(channelRow(channelA));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->refreshSpinner()->isAnimating());
    EXPECT_EQ(cell->updateIndicator()->isVisible(),
              manager->channelsWithUnviewedUpdates().contains(channelA));
}

TEST_F(SidebarTest, CellsOfRowsThatScrolledAwayServeOtherRows) {
    std::vector<QUuid> ids;
    // Thirty Channels with a view each make 60 rows, with the four fixed ones 64. At 38 and 32
    // pixels the Channels and views alone take 2100 pixels, three times the height of the sidebar,
    // so most rows are off screen.
    for (int number = 0; number < 30; ++number) {
        const QUuid id = QUuid::createUuid();
        const QByteArray path = "/c" + QByteArray::number(number) + ".json";
        installChannel(path, id, u"Channel "_s + QString::number(number), {view(firstView)});
        ids.push_back(id);
    }
    sidebar->setChannelManager(manager.get());
    const auto cellCount = [&] {
        return outline()->viewport()->findChildren<SidebarCellView*>().size();
    };
    const qsizetype made = cellCount();
    ASSERT_LT(made, 64) << "cells only for the rows on screen";

    outline()->scrollToBottom();
    QApplication::processEvents();

    // The same count after scrolling from top to bottom means that the rows at the end took over
    // cells from rows that left the view, instead of getting new ones.
    EXPECT_EQ(cellCount(), made);
    SidebarCellView* last = outline()->cellForRow(viewRow(ids.back(), firstView));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(outline()->cellForRow(model()->index(0, 0)), nullptr);
    for (SidebarCellView* cell : outline()->viewport()->findChildren<SidebarCellView*>()) {
        // Spare cells are hidden and may still hold the text of their last row, so only visible
        // ones are checked. The first row's title showing in one of them would mean that a cell
        // was reused without being filled again.
        if (cell->isVisible()) {
            EXPECT_NE(cell->titleLabel()->text(), u"Orrisweave"_s);
        }
    }
}

} // namespace
} // namespace orrisweave
