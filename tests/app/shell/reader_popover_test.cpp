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

// Where `widget` lies on the screen.
QRect globalArea(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// Gives the popover content of `size`.
QWidget* giveContent(ReaderPopover& popover, QSize size) {
    auto* content = new QWidget;
    content->resize(size);
    popover.setContentWidget(content);
    return content;
}

TEST(ReaderPopover, ShowsItsContentUnderTheAnchorAndReportsClosing) {
    QWidget window;
    window.resize(400, 300);
    auto* anchor = new QPushButton(u"Pins"_s, &window);
    anchor->setGeometry(100, 20, 60, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ReaderPopover popover(&window);
    auto* content = giveContent(popover, QSize(320, 480));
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
    EXPECT_EQ(content->size(), QSize(320, 480));
    EXPECT_EQ(popover.size(), ReaderPopoverPanel::sizeForContent(QSize(320, 480)));
    // Within the few pixels a window frame may add.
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
        const QRect anchorArea = globalArea(anchor);
        ReaderPopover popover(&window);
        giveContent(popover, size);
        popover.showRelativeTo(anchor);
        ASSERT_TRUE(popover.isShown());
        const QRect placed = popover.geometry();
        EXPECT_EQ(placed.size(), ReaderPopoverPanel::sizeForContent(size));
        EXPECT_TRUE(room.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_FALSE(placed.intersects(anchorArea));
        EXPECT_EQ(placed.bottom() < anchorArea.top(), c.above);
    }
}

// The colour of the popover's pixel at `at`, as drawn.
QColor pixelOf(QWidget& popover, QPoint at) {
    return popover.grab().toImage().pixelColor(at);
}

TEST(ReaderPopover, IsFramedAndPointsAtItsToolbarItemFromWithinTheWindow) {
    QWidget window;
    const QRect room = window.screen()->availableGeometry();
    window.setGeometry(room.left() + 40, room.top() + 40, 600, 420);
    // A toolbar item near the window's right edge, as Downloads and Pins are.
    auto* anchor = new QPushButton(u"Files"_s, &window);
    anchor->setGeometry(600 - 44, 4, 36, 28);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect windowArea = globalArea(&window);
    const QRect anchorArea = globalArea(anchor);

    ReaderPopover popover(&window);
    auto* content = giveContent(popover, QSize(300, 200));
    popover.showRelativeTo(anchor);
    ASSERT_TRUE(popover.isShown());
    const QRect placed = popover.geometry();
    EXPECT_GE(placed.left(), windowArea.left());
    EXPECT_LE(placed.right(), windowArea.right()) << "hangs past the window's right edge";
    EXPECT_GT(placed.top(), anchorArea.bottom() - 4);
    // Its arrow stands under the middle of the item and the panel is shaped around it.
    EXPECT_EQ(popover.arrowEdge(), ReaderPopoverEdge::top);
    EXPECT_LE(std::abs(placed.left() + popover.arrowTip() - anchorArea.center().x()), 1);
    EXPECT_TRUE(popover.mask().contains(QPoint(popover.arrowTip(), 2)));
    EXPECT_FALSE(popover.mask().contains(QPoint(popover.arrowTip() - 30, 2)));
    // The content lies inside the frame.
    const QRect contentArea(content->mapTo(&popover, QPoint(0, 0)), content->size());
    EXPECT_TRUE(popover.rect().contains(contentArea));
    EXPECT_GT(contentArea.left(), 0);
    EXPECT_GT(contentArea.top(), 0);
    EXPECT_LT(contentArea.right(), popover.width() - 1);
    EXPECT_LT(contentArea.bottom(), popover.height() - 1);

    // A border in the style's dark colour and a shadow along the right edge, both set apart from
    // the panel's ground.
    const QPalette& colours = popover.palette();
    const int middle = contentArea.center().y();
    const QColor ground = colours.color(QPalette::Window);
    EXPECT_EQ(pixelOf(popover, QPoint(contentArea.left() - 1, middle)), ground);
    const QColor border = pixelOf(popover, QPoint(0, middle));
    const QColor dark = colours.color(QPalette::Dark);
    EXPECT_LE(std::abs(border.lightness() - dark.lightness()), 2);
    EXPECT_LT(border.lightness(), ground.lightness());
    const QColor shadow = pixelOf(popover, QPoint(popover.width() - 1, middle));
    EXPECT_LT(shadow.lightness(), ground.lightness());
    EXPECT_GT(std::abs(shadow.lightness() - dark.lightness()), 2);
}

TEST(ReaderPopover, IsPlacedWithinTheWindowWhereItFitsAndWithinTheScreenAlways) {
    QWidget window;
    const QRect room = window.screen()->availableGeometry();
    const struct {
        const char* name;
        QRect window;
        int anchorX;
        bool withinWindow;
    } cases[] = {
        {"anchor at the window's left edge",
         {room.left() + 100, room.top() + 50, 500, 400},
         4,
         true},
        {"anchor at the window's right edge",
         {room.left() + 100, room.top() + 50, 500, 400},
         460,
         true},
        {"window narrower than the popover",
         {room.left() + 300, room.top() + 50, 200, 400},
         160,
         false},
        {"window at the screen's right edge",
         {room.right() - 199, room.top() + 50, 200, 400},
         160,
         false},
    };
    auto* anchor = new QPushButton(u"Pins"_s, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.setGeometry(c.window);
        anchor->setGeometry(c.anchorX, 4, 32, 24);
        QTest::qWait(0);
        ReaderPopover popover(&window);
        giveContent(popover, QSize(340, 240));
        popover.showRelativeTo(anchor);
        ASSERT_TRUE(popover.isShown());
        const QRect placed = popover.geometry();
        const QRect windowArea = globalArea(&window);
        EXPECT_TRUE(room.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_EQ(windowArea.left() <= placed.left() && placed.right() <= windowArea.right(),
                  c.withinWindow);
        const QRect anchorArea = globalArea(anchor);
        EXPECT_LE(std::abs(placed.left() + popover.arrowTip() - anchorArea.center().x()), 1);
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
    giveContent(popover, QSize(200, 120));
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
