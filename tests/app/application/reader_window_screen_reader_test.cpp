#include "app/reading-views/publication_post_list.h"
#include "app/shell/content_view_controller.h"
#include "tests/app/application/assembled_reader_window_test.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/accessibility_events.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QTest>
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

} // namespace
} // namespace orrisweave
