#include "app/shell/reader_popover.h"

#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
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
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Popup));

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

} // namespace
} // namespace orrisweave
