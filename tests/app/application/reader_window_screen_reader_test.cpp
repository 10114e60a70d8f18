#include "app/collections/reader_collection_column_view.h"
#include "app/collections/reader_collection_view_controller.h"
#include "app/collections/reader_placement_table_view.h"
#include "app/reading-views/publication_post_list.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/sidebar_view_controller.h"
#include "core/model/notification_center.h"
#include "tests/app/application/assembled_reader_window_test.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_audit.h"
#include "tests/support/widgets/accessibility_events.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using test_support::AccessibilityEvent;
using test_support::AccessibilityEventRecorder;
using test_support::describe;
using test_support::spinEventLoopUntil;

// The assembled window with the starter Channels, as a screen reader meets it: the events the
// toolkit sends while the keyboard works it, and the tree they point into.
class ReaderWindowScreenReaderTest : public AssembledReaderWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(launchActive());
        sidebar_ = window_.findChild<QAbstractItemView*>(u"sidebar-outline"_s);
        ASSERT_NE(sidebar_, nullptr);
    }

    QAbstractItemView* sidebar_ = nullptr;
};

// Browse and Bookmarks: each row a list item named by its title; moving reports the row.
TEST_F(ReaderWindowScreenReaderTest, TheColumnBrowserReadsItsRowsAsItemsOfANamedList) {
    const struct {
        QString channel;
        QString view;
    } cases[] = {{u"Reader's Companion"_s, u"Shelf"_s},
                 {u"Reader's Companion"_s, u"Reading List"_s},
                 {u"Coastal Almanac"_s, u"Archive"_s}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.view.toStdString());
        ASSERT_NO_FATAL_FAILURE(show(item.channel, item.view));
        auto* browser =
            qobject_cast<ReaderCollectionViewController*>(content_->activeInterface()->widget());
        ASSERT_NE(browser, nullptr);
        ReaderPlacementTableView* table = browser->columnView(0)->tableView();
        ASSERT_GE(table->numberOfRows(), 2);
        AccessibilityEventRecorder recorder;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        EXPECT_TRUE(list->text(QAccessible::Name).endsWith(u", column 1"_s))
            << list->text(QAccessible::Name).toStdString();
        EXPECT_GT(list->text(QAccessible::Name).size(), QString(u", column 1"_s).size());
        ASSERT_EQ(list->childCount(), table->numberOfRows());
        for (int row = 0; row < list->childCount(); ++row) {
            QAccessibleInterface* child = list->child(row);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->role(), QAccessible::ListItem);
            EXPECT_EQ(child->parent(), list);
            EXPECT_EQ(list->indexOfChild(child), row);
            EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << row;
            // The title the row draws.
            if (QWidget* cell = table->cellForRow(row)) {
                EXPECT_EQ(child->text(QAccessible::Name), cell->accessibleName()) << row;
            }
        }

        table->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window_.windowHandle(), Qt::Key_Home);
        ASSERT_EQ(table->selectedRow(), 0);
        const int steps[][2] = {{Qt::Key_Down, 1}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}};
        for (const auto& [key, row] : steps) {
            SCOPED_TRACE(row);
            ASSERT_TRUE(spinEventLoopUntil([&] { return table->hasFocus(); }));
            recorder.clear();
            QTest::keyClick(window_.windowHandle(), Qt::Key(key));
            ASSERT_EQ(table->selectedRow(), row);
            const QString title = list->child(row)->text(QAccessible::Name);
            for (const QAccessible::Event type : {QAccessible::Focus, QAccessible::SelectionAdd}) {
                const std::vector<AccessibilityEvent> events = recorder.eventsOf(type, table);
                ASSERT_EQ(events.size(), 1u) << int(type);
                EXPECT_EQ(events.front().child, row) << describe(events.front());
                EXPECT_EQ(events.front().role, QAccessible::ListItem) << describe(events.front());
                EXPECT_EQ(events.front().name, title) << describe(events.front());
            }
            EXPECT_TRUE(list->child(row)->state().focused);
            EXPECT_TRUE(list->child(row)->state().selected);
            EXPECT_FALSE(list->child(1 - row)->state().selected);
        }
    }
}

// Choosing Notes in the sidebar selects a post, but the focus stays in the sidebar: no event
// says otherwise.
TEST_F(ReaderWindowScreenReaderTest, ChoosingAnInterfaceInTheSidebarFocusesNothingInIt) {
    ASSERT_NO_FATAL_FAILURE(show(u"Reader's Companion"_s, u"Reading List"_s));
    sidebar_->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinEventLoopUntil([&] { return sidebar_->hasFocus(); }));
    ASSERT_EQ(sidebar_->currentIndex().data().toString(), u"Reading List"_s);
    AccessibilityEventRecorder recorder;
    QTest::keyClick(window_.windowHandle(), Qt::Key_Down);
    ASSERT_EQ(sidebar_->currentIndex().data().toString(), u"Notes"_s);
    // The interface is made once the key has been spoken.
    ASSERT_TRUE(spinEventLoopUntil([&] { return window_.findChild<PublicationPostList*>(); }));
    auto* posts = window_.findChild<PublicationPostList*>();
    ASSERT_NE(posts, nullptr);
    ASSERT_TRUE(spinEventLoopUntil([&] { return posts->selectedRow().has_value(); }));
    EXPECT_TRUE(sidebar_->hasFocus());
    const std::vector<AccessibilityEvent> focus = recorder.eventsOf(QAccessible::Focus);
    EXPECT_FALSE(focus.empty());
    for (const AccessibilityEvent& event : focus) {
        EXPECT_EQ(event.object, sidebar_) << describe(event);
        EXPECT_TRUE(event.objectHadFocus) << describe(event);
        EXPECT_EQ(event.name, u"Notes"_s) << describe(event);
    }
}

// Up and Down in the sidebar are spoken with the key, before the interface they choose is
// shown; a second key straight after the first is spoken too and replaces the first's choice.
// The sidebar says little else while it moves: no texts of parts nobody can reach.
TEST_F(ReaderWindowScreenReaderTest, TheSidebarSpeaksEachRowBeforeItsInterfaceIsShown) {
    ASSERT_NO_FATAL_FAILURE(show(u"Reader's Companion"_s, u"Shelf"_s));
    sidebar_->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinEventLoopUntil([&] { return sidebar_->hasFocus(); }));
    QObject observer;
    int selectionChanges = 0;
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::channelSelectionDidChangeNotification), &manager_, &observer,
        [&](const Notification&) { ++selectionChanges; });
    const auto inSidebar = [&](const AccessibilityEvent& event) {
        const auto* widget = qobject_cast<const QWidget*>(event.object.data());
        return widget != nullptr && (widget == sidebar_ || sidebar_->isAncestorOf(widget));
    };
    // The selection's removal and addition, the focus, and the few texts that really changed.
    constexpr std::size_t sidebarEventsPerMove = 8;
    AccessibilityEventRecorder recorder;

    const struct {
        std::vector<Qt::Key> keys;
        std::vector<QString> spoken;
        ChannelViewKind shown;
    } moves[] = {
        {{Qt::Key_Down}, {u"Reading List"_s}, ChannelViewKind::bookmarks},
        {{Qt::Key_Down}, {u"Notes"_s}, ChannelViewKind::publication},
        {{Qt::Key_Down}, {u"Search"_s}, ChannelViewKind::search},
        {{Qt::Key_Up, Qt::Key_Up}, {u"Notes"_s, u"Reading List"_s}, ChannelViewKind::bookmarks},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.spoken.back().toStdString());
        ContentInterface* before = content_->activeInterface();
        ASSERT_NE(before, nullptr);
        recorder.clear();
        selectionChanges = 0;
        // Straight to the focused sidebar: a key sent through the window runs the event loop
        // after it, where a slow machine may let the settle time pass before anything is looked
        // at.
        for (const Qt::Key key : move.keys) {
            QTest::keyClick(sidebar_, key);
        }

        // Spoken, and nothing chosen or shown yet.
        std::vector<QString> spoken;
        for (const AccessibilityEvent& event : recorder.eventsOf(QAccessible::Focus)) {
            EXPECT_EQ(event.object, sidebar_) << describe(event);
            spoken.push_back(event.name);
        }
        EXPECT_EQ(spoken, move.spoken);
        EXPECT_EQ(content_->activeInterface(), before);
        EXPECT_EQ(selectionChanges, 0);

        ASSERT_TRUE(spinEventLoopUntil([&] {
            return content_->activeInterfaceKind() ==
                   std::optional<ContentInterfaceKind>(move.shown);
        }));
        EXPECT_EQ(selectionChanges, 1);
        std::size_t fromSidebar = 0;
        for (const AccessibilityEvent& event : recorder.events()) {
            if (!inSidebar(event)) {
                continue;
            }
            ++fromSidebar;
            if (event.type == QAccessible::NameChanged ||
                event.type == QAccessible::DescriptionChanged) {
                const auto* widget = qobject_cast<const QWidget*>(event.object.data());
                EXPECT_FALSE(event.name.isEmpty()) << describe(event);
                EXPECT_TRUE(widget->isVisible()) << describe(event);
            }
        }
        EXPECT_LE(fromSidebar, sidebarEventsPerMove * move.keys.size());
    }
}

// A sidebar key tells assistive tools only of what changed. Down the sidebar through views of
// every kind and back up, no key reports a name or description that is what it was before the
// key (parts filled again with their own texts when an interface shows again), nor has the
// sidebar's rows read again when what they say did not change.
TEST_F(ReaderWindowScreenReaderTest, ASidebarKeyReportsOnlyTextsThatChanged) {
    ASSERT_NO_FATAL_FAILURE(show(u"Reader's Companion"_s, u"Shelf"_s));
    auto* sidebar = window_.findChild<SidebarViewController*>();
    ASSERT_NE(sidebar, nullptr);
    sidebar_->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinEventLoopUntil([&] { return sidebar_->hasFocus(); }));
    struct Texts {
        QString name;
        QString description;
    };
    const auto shownTexts = [&] {
        QHash<QAccessible::Id, Texts> texts;
        for (QAccessibleInterface* node : test_support::accessibleTree(window_)) {
            texts.insert(QAccessible::uniqueId(node),
                         {node->text(QAccessible::Name), node->text(QAccessible::Description)});
        }
        return texts;
    };
    // What each sidebar row says, by its item.
    const auto rowTexts = [&] {
        QHash<QModelIndex, QString> texts;
        for (QModelIndex row = sidebar_->model()->index(0, 0); row.isValid();
             row = static_cast<QTreeView*>(sidebar_)->indexBelow(row)) {
            texts.insert(row, row.data(Qt::AccessibleTextRole).toString() + u'|' +
                                  row.data(Qt::AccessibleDescriptionRole).toString());
        }
        return texts;
    };
    std::vector<Qt::Key> keys(8, Qt::Key_Down);
    keys.insert(keys.end(), 8, Qt::Key_Up);
    AccessibilityEventRecorder recorder;
    for (const Qt::Key key : keys) {
        const QString from = sidebar_->currentIndex().data().toString();
        SCOPED_TRACE(QString(from + (key == Qt::Key_Down ? u" down"_s : u" up"_s)).toStdString());
        const QHash<QAccessible::Id, Texts> before = shownTexts();
        const QHash<QModelIndex, QString> rowsBefore = rowTexts();
        recorder.clear();
        QTest::keyClick(sidebar_, key);
        ASSERT_TRUE(spinEventLoopUntil([&] { return !sidebar->isHandOverPending(); }));
        QApplication::processEvents();
        for (const AccessibilityEvent& event : recorder.events()) {
            const bool name = event.type == QAccessible::NameChanged;
            if (!name && event.type != QAccessible::DescriptionChanged) {
                continue;
            }
            const auto known = before.constFind(event.id);
            if (known != before.cend()) {
                EXPECT_NE(name ? known->name : known->description,
                          name ? event.name : event.description)
                    << describe(event);
            }
        }
        const QHash<QModelIndex, QString> rowsAfter = rowTexts();
        int changedRows = 0;
        for (auto row = rowsAfter.cbegin(); row != rowsAfter.cend(); ++row) {
            changedRows += rowsBefore.value(row.key()) != row.value() ? 1 : 0;
        }
        int reportedRows = 0;
        for (const AccessibilityEvent& event :
             recorder.eventsOf(QAccessible::TableModelChanged, sidebar_)) {
            if (event.modelChange == QAccessibleTableModelChangeEvent::DataChanged) {
                reportedRows += event.lastRow - event.firstRow + 1;
            }
        }
        EXPECT_LE(reportedRows, changedRows);
    }
}

} // namespace
} // namespace orrisweave
