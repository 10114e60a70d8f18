#include "app/shell/reader_focus_ring.h"
#include "app/shell/reader_window.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

// A reader window holding two widgets that take focus, one of them inside a narrower holder.
class ReaderFocusRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* central = new QWidget;
        first_ = new QWidget(central);
        first_->setObjectName(u"first"_s);
        first_->setGeometry(40, 40, 120, 30);
        holder_ = new QWidget(central);
        holder_->setGeometry(40, 120, 200, 60);
        second_ = new QWidget(holder_);
        second_->setObjectName(u"second"_s);
        second_->setGeometry(0, 0, 200, 60);
        for (QWidget* widget : {first_, second_}) {
            widget->setFocusPolicy(Qt::StrongFocus);
        }
        window_.setCentralWidget(central);
        window_.resize(900, 600);
        ASSERT_TRUE(test_support::showAndExpose(&window_));
        window_.activateWindow();
        ASSERT_TRUE(test_support::spinEventLoopUntil(
            [this] { return QApplication::activeWindow() == &window_; }));
        ring_ = window_.findChild<ReaderFocusRing*>();
        ASSERT_NE(ring_, nullptr);
    }

    QRect inWindow(const QWidget* widget) const {
        return {widget->mapTo(&window_, QPoint(0, 0)), widget->size()};
    }

    ReaderWindow window_;
    QWidget* first_ = nullptr;
    QWidget* holder_ = nullptr;
    QWidget* second_ = nullptr;
    ReaderFocusRing* ring_ = nullptr;
};

TEST_F(ReaderFocusRingTest, FramesTheFocusOnceAKeyIsPressedAndNotAfterAClick) {
    first_->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(ring_->framedWidget(), nullptr);

    QTest::keyClick(window_.windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second_);
    EXPECT_EQ(ring_->framedWidget(), second_);
    // Its holder leaves no room around it: the ring stands out of it all the same, and
    // covers nothing of the widget.
    const int outset = ReaderFocusRing::outset;
    EXPECT_EQ(ring_->geometry(), inWindow(second_).adjusted(-outset, -outset, outset, outset));

    QTest::keyClick(window_.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), first_);
    EXPECT_EQ(ring_->geometry(), inWindow(first_).adjusted(-outset, -outset, outset, outset));
    EXPECT_TRUE(ring_->isVisible());

    test_support::click(second_);
    EXPECT_EQ(QApplication::focusWidget(), second_);
    EXPECT_EQ(ring_->framedWidget(), nullptr);
    EXPECT_FALSE(ring_->isVisible());

    QTest::keyClick(window_.windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(ring_->framedWidget(), second_);
}

TEST_F(ReaderFocusRingTest, StaysWithinWhatAScrollViewShows) {
    auto* scroll = new QScrollArea(window_.centralWidget());
    scroll->setGeometry(400, 40, 200, 100);
    auto* inside = new QWidget;
    inside->setObjectName(u"inside"_s);
    inside->setFocusPolicy(Qt::StrongFocus);
    inside->setFixedSize(200, 100);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inside);
    scroll->show();
    inside->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Shift);
    ASSERT_EQ(ring_->framedWidget(), inside);
    EXPECT_EQ(ring_->geometry(), inWindow(scroll->viewport()));
}

TEST_F(ReaderFocusRingTest, FollowsTheFramedWidgetWhenItOrWhatHoldsItMoves) {
    first_->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(window_.windowHandle(), Qt::Key_Shift);
    const int outset = ReaderFocusRing::outset;
    ASSERT_EQ(ring_->framedWidget(), first_);

    first_->move(300, 60);
    EXPECT_EQ(ring_->geometry(), inWindow(first_).adjusted(-outset, -outset, outset, outset));

    second_->setFocus(Qt::OtherFocusReason);
    holder_->move(320, 200);
    EXPECT_EQ(ring_->geometry(), inWindow(second_).adjusted(-outset, -outset, outset, outset));

    // Hiding the focused widget hands the focus on, and the ring goes with it.
    holder_->hide();
    EXPECT_EQ(ring_->framedWidget(), first_);
}

} // namespace
} // namespace orrisweave
