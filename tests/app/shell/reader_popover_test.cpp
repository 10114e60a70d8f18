#include "app/shell/reader_popover.h"
#include "tests/support/widgets/widget_input.h"

#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

TEST(ReaderPopover, ShowsItsContentUnderTheAnchorAndReportsClosing) {
    QWidget window;
    window.resize(400, 300);
    auto* anchor = new QPushButton(u"Pins"_s, &window);
    anchor->setGeometry(100, 20, 60, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ReaderPopover popover(&window);
    auto* content = new QWidget;
    content->resize(320, 480);
    popover.setContentWidget(content);
    EXPECT_EQ(content->parentWidget(), &popover);

    QSignalSpy shown(&popover, &ReaderPopover::shown);
    QSignalSpy aboutToClose(&popover, &ReaderPopover::aboutToClose);
    QSignalSpy closed(&popover, &ReaderPopover::closed);
    // The content still shows when the popover says it is about to close.
    bool contentKept = false;
    QObject::connect(&popover, &ReaderPopover::aboutToClose, content,
                     [&] { contentKept = content->parentWidget() == &popover; });

    const QPoint under = anchor->mapToGlobal(QPoint(0, anchor->height()));
    popover.showRelativeTo(anchor);
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(popover.anchor(), anchor);
    EXPECT_EQ(popover.size(), QSize(320, 480));
    const QRect screen = anchor->screen()->availableGeometry();
    // Within the few pixels a window frame may add.
    EXPECT_LE(std::abs(popover.geometry().left() - std::min(under.x(), screen.right() - 320)), 4);
    EXPECT_LE(std::abs(popover.geometry().top() - under.y()), 4);

    popover.showRelativeTo(anchor); // already shown: nothing
    EXPECT_EQ(shown.count(), 1);

    // Escape closes it, as a click elsewhere would.
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(aboutToClose.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(contentKept);
}

TEST(ReaderPopover, StaysWithinTheScreensAvailableAreaShiftedOrFlipped) {
    QWidget window;
    const QRect room = window.screen()->availableGeometry();
    window.setGeometry(room);
    auto* anchor = new QPushButton(u"Files"_s, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize size(460, 360);
    const struct {
        const char* name;
        QPoint anchorAt;
        bool above;
    } cases[] = {
        {"room below", {20, 20}, false},
        {"at the right edge", {room.width() - 40, 20}, false},
        {"at the bottom", {20, room.height() - 40}, true},
        {"at the bottom right", {room.width() - 40, room.height() - 40}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        anchor->setGeometry(QRect(c.anchorAt, QSize(32, 24)));
        const QRect anchorArea(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        ReaderPopover popover(&window);
        auto* content = new QWidget;
        content->resize(size);
        popover.setContentWidget(content);
        popover.showRelativeTo(anchor);
        ASSERT_TRUE(popover.isShown());
        const QRect placed = popover.geometry();
        EXPECT_EQ(placed.size(), size);
        EXPECT_TRUE(room.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_FALSE(placed.intersects(anchorArea));
        EXPECT_EQ(placed.bottom() < anchorArea.top(), c.above);
    }
}

TEST(ReaderPopover, AClickOutsideClosesItAndStillReachesWhatWasClicked) {
    QWidget window;
    window.resize(600, 400);
    auto* anchor = new QPushButton(u"Pins"_s, &window);
    anchor->setGeometry(20, 20, 60, 24);
    auto* other = new QPushButton(u"Other"_s, &window);
    other->setGeometry(400, 300, 80, 30);
    auto* list = new QScrollBar(Qt::Vertical, &window);
    list->setRange(0, 1000);
    list->setGeometry(560, 20, 20, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int otherClicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });

    ReaderPopover popover(&window);
    auto* content = new QWidget;
    content->resize(200, 120);
    popover.setContentWidget(content);
    popover.showRelativeTo(anchor);
    ASSERT_TRUE(popover.isShown());

    // The wheel outside still scrolls what is under it.
    const QPointF over = list->mapTo(&window, QPointF(10, 150));
    QWheelEvent wheel(over, window.mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::sendEvent(window.windowHandle(), &wheel);
    EXPECT_GT(list->value(), 0);
    EXPECT_TRUE(popover.isShown());

    test_support::click(other);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(otherClicks, 1);

    // A click on the anchor only closes it.
    int anchorClicks = 0;
    QObject::connect(anchor, &QPushButton::clicked, [&] { ++anchorClicks; });
    popover.showRelativeTo(anchor);
    ASSERT_TRUE(popover.isShown());
    test_support::click(anchor);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(anchorClicks, 0);
}

} // namespace
} // namespace orrisweave
