/*
 * Puts a status overlay above a full-window button and checks when the overlay goes away and which
 * clicks it lets through. The fixture fills in and shows a status through the overlay's own parts;
 * a test then schedules a dismissal with a delay and a predicate, and spins the event loop until
 * the overlay is both hidden and at alpha zero. A handler on the alpha signal notes when the fade
 * begins, so delay and fade are bounded separately. Time runs for real, so elapsed times are
 * checked against lower bounds, and upper limits are only wait timeouts.
 */
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"
#include "tests/support/run_task.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test_support::click;
using test_support::clickAt;
using test_support::findByName;
using test_support::showAndExpose;
using test_support::spinEventLoopUntil;

// A widget style that says whether the desktop animates widgets.
class AnimationStyle final : public QProxyStyle {
public:
    explicit AnimationStyle(bool animates) : animates_(animates) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // A duration of 0 is how a Qt style says that widgets should not animate. Other hints go
        // to the base style, so nothing else about the look changes.
        if (hint == SH_Widget_Animation_Duration && !animates_) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    bool animates_;
};

// Content with a button under an overlay, as an interface puts its overlay over its list.
class ReaderStatusOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Later siblings stack above earlier ones, so the content has to be created before the
        // overlay.
        content_ = new QPushButton(u"Content"_s, &window_);
        content_->setGeometry(0, 0, 500, 300);
        QObject::connect(content_, &QPushButton::clicked, [this] { ++contentClicks_; });
        overlay_ = new ReaderStatusOverlay(&window_);
        QObject::connect(overlay_->actionButton(), &QPushButton::clicked, [this] { ++retries_; });
        window_.resize(500, 300);
        ASSERT_TRUE(showAndExpose(&window_));
    }

    // The owner's steps for showing a status.
    void showStatus(const QString& message, bool spinning, bool retry) {
        // A dismissal still pending from an earlier status would otherwise run on and hide this
        // one.
        overlay_->cancelScheduledDismissal();
        overlay_->messageLabel()->setText(message);
        overlay_->spinner()->setVisible(spinning);
        if (spinning) {
            overlay_->spinner()->startAnimation();
        } else {
            overlay_->spinner()->stopAnimation();
        }
        overlay_->actionButton()->setVisible(retry);
        // Cancelling a fade leaves the alpha where it stopped, so full opacity has to be restored
        // here.
        overlay_->setAlphaValue(1);
        overlay_->show();
        // The size hint is asked for last, once the text and the visible parts are settled.
        overlay_->setGeometry(QRect(QPoint(40, 40), overlay_->sizeHint()));
        QApplication::processEvents();
    }

    // Hidden alone is also true before the first show, so the alpha is checked with it.
    bool dismissed() const { return overlay_->isHidden() && overlay_->alphaValue() == 0; }

    // Starts the clock and notes when the overlay first turns translucent.
    void watchTheFade() {
        // Call this before scheduling: the clock then starts no later than the delay, which the
        // lower bounds rely on. Only the first alpha below 1 is noted, because fadeStarted_ is no
        // longer negative afterwards.
        QObject::connect(overlay_, &ReaderStatusOverlay::alphaValueChanged, overlay_,
                         [this](qreal alpha) {
                             if (alpha < 1 && fadeStarted_ < 0) {
                                 fadeStarted_ = clock_.elapsed();
                             }
                         });
        clock_.start();
    }

    // Outlives the window that may use it.
    AnimationStyle stillStyle_{false};
    QWidget window_;
    QPushButton* content_ = nullptr;
    ReaderStatusOverlay* overlay_ = nullptr;
    int contentClicks_ = 0;
    int retries_ = 0;
    QElapsedTimer clock_;
    // Negative means that no fade has begun; 0 would be a valid reading of the clock.
    qint64 fadeStarted_ = -1;
};

TEST_F(ReaderStatusOverlayTest, StartsHiddenWithItsPartsNamedAndTheMessagePlain) {
    EXPECT_TRUE(overlay_->isHidden());
    EXPECT_EQ(findByName<QLabel>(overlay_, u"status-message"_s), overlay_->messageLabel());
    EXPECT_EQ(findByName<QPushButton>(overlay_, u"status-retry"_s), overlay_->actionButton());
    EXPECT_EQ(findByName<ReaderSpinner>(overlay_, u"status-progress"_s), overlay_->spinner());
    EXPECT_EQ(overlay_->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(overlay_->actionButton()->text(), u"Retry"_s);
    EXPECT_FALSE(overlay_->spinner()->accessibleName().isEmpty());
    // A child of a hidden overlay is not visible whatever its own state, so isHidden() is asked
    // instead of isVisible().
    EXPECT_TRUE(overlay_->actionButton()->isHidden());
    EXPECT_TRUE(overlay_->spinner()->isHidden());
}

TEST_F(ReaderStatusOverlayTest, DismissesASuccessMessageAfterTheDelayAndTheFade) {
    // The fade bound below holds only under a style that animates, so the test stops here under
    // one that does not.
    ASSERT_GT(overlay_->style()->styleHint(QStyle::SH_Widget_Animation_Duration), 0);
    showStatus(u"Up to date"_s, false, false);
    watchTheFade();

    overlay_->scheduleDismissal(ReaderStatusOverlay::successDismissalDelay, [] { return true; });

    ASSERT_TRUE(spinEventLoopUntil([this] { return dismissed(); }, 5s));
    const qint64 hiddenAfter = clock_.elapsed();
    // The fade may not begin before 1500 ms, and its 250 ms put the earliest end at 1750 ms. A
    // fade noted at 1504 ms that ends at 1760 ms passes.
    EXPECT_GE(fadeStarted_, 1500);
    EXPECT_GE(hiddenAfter, 1500 + 250);
    EXPECT_GT(hiddenAfter, fadeStarted_);
}

// The clock a timer descriptor runs on, as the kernel reports it; -1 when it cannot be read.
int timerClock(int descriptor) {
    QFile info(u"/proc/self/fdinfo/%1"_s.arg(descriptor));
    if (!info.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("clockid:")) {
            // The prefix is eight characters long, so mid(8) leaves the number with its
            // whitespace: a line with 7 after the colon gives 7. A descriptor that is not a timer
            // has no such line and ends in the -1 below.
            return line.mid(8).trimmed().toInt();
        }
    }
    return -1;
}

TEST_F(ReaderStatusOverlayTest, TheDismissalDelayCountsTheTimeTheComputerSleeps) {
    showStatus(u"Up to date"_s, false, false);
    overlay_->scheduleDismissal(1500ms, [] { return true; });
    // The descriptor is reached through the object tree: the named timer has a socket notifier as
    // a child, and the notifier's socket is the timer descriptor. CLOCK_BOOTTIME goes on during
    // suspend, where CLOCK_MONOTONIC stands still.
    const QObject* timer = overlay_->findChild<QObject*>(u"status-dismissal-timer"_s);
    ASSERT_NE(timer, nullptr);
    const auto* notifier = timer->findChild<QSocketNotifier*>();
    ASSERT_NE(notifier, nullptr);
    EXPECT_EQ(timerClock(static_cast<int>(notifier->socket())), CLOCK_BOOTTIME);
    // And it fires: measured on that clock, not before its delay.
    timespec start{};
    clock_gettime(CLOCK_BOOTTIME, &start);
    ASSERT_TRUE(spinEventLoopUntil([this] { return dismissed(); }, 5s));
    timespec end{};
    clock_gettime(CLOCK_BOOTTIME, &end);
    // The nanosecond part may be negative and the sum still comes out right: from 10 s 900 ms to
    // 12 s 500 ms is 2 s less 400 ms, or 1600 ms.
    const auto elapsed = std::chrono::seconds(end.tv_sec - start.tv_sec) +
                         std::chrono::nanoseconds(end.tv_nsec - start.tv_nsec);
    EXPECT_GE(elapsed, 1500ms);
}

TEST_F(ReaderStatusOverlayTest, OfTwoScheduledDismissalsOnlyTheSecondFadesAfterItsOwnDelay) {
    showStatus(u"Channels loaded."_s, false, false);
    watchTheFade();
    overlay_->scheduleDismissal(1500ms, [] { return true; });
    QTest::qWait(600);
    const qint64 secondScheduled = clock_.elapsed();

    overlay_->scheduleDismissal(1500ms, [] { return true; });

    ASSERT_TRUE(spinEventLoopUntil([this] { return dismissed(); }, 6s));
    // With the second call at about 600 ms, the fade may not start before about 2100 ms. A first
    // dismissal that survived would start it near 1500 ms and fail here.
    EXPECT_GE(fadeStarted_, secondScheduled + 1500);
    EXPECT_GE(clock_.elapsed(), secondScheduled + 1750);
}

TEST_F(ReaderStatusOverlayTest, WithoutDesktopAnimationsItDisappearsAtTheEndOfTheDelay) {
    // QWidget::setStyle takes no ownership, so a fixture member can be passed.
    overlay_->setStyle(&stillStyle_);
    showStatus(u"Up to date"_s, true, false);
    // Counts only values strictly between 0 and 1: a jump from 1 to 0 adds nothing, a step to 0.5
    // adds one.
    int fadeSteps = 0;
    QObject::connect(overlay_, &ReaderStatusOverlay::alphaValueChanged, overlay_,
                     [&](qreal alpha) { fadeSteps += alpha > 0 && alpha < 1 ? 1 : 0; });

    overlay_->scheduleDismissal(100ms, [] { return true; });

    ASSERT_TRUE(spinEventLoopUntil([this] { return dismissed(); }, 3s));
    EXPECT_EQ(fadeSteps, 0);
    // The status was shown with its spinner running, so a dismissal has to stop and hide that too.
    EXPECT_TRUE(overlay_->spinner()->isHidden());
    EXPECT_FALSE(overlay_->spinner()->isAnimating());
}

TEST_F(ReaderStatusOverlayTest, APredicateThatSaysNoLeavesTheOverlayFullyVisible) {
    showStatus(u"Up to date"_s, false, false);
    int asked = 0;

    overlay_->scheduleDismissal(50ms, [&asked] {
        ++asked;
        return false;
    });

    ASSERT_TRUE(spinEventLoopUntil([&asked] { return asked > 0; }, 3s));
    // Longer than the 250 ms fade, so a fade started against the answer, or a second question,
    // would show.
    QTest::qWait(400);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(overlay_->isVisible());
    EXPECT_EQ(overlay_->alphaValue(), 1);
}

TEST_F(ReaderStatusOverlayTest, ANewStatusDuringTheFadeStopsItAndTheFadesEndChangesNothing) {
    showStatus(u"Up to date"_s, false, false);
    overlay_->scheduleDismissal(50ms, [] { return true; });
    ASSERT_TRUE(spinEventLoopUntil([this] { return overlay_->alphaValue() < 1; }, 3s));

    overlay_->cancelScheduledDismissal();
    // Read after the cancel, part way through the fade. The wait that follows is twice as long as
    // the whole fade, so an animation that ran on or jumped to its end would change the value.
    const qreal stoppedAt = overlay_->alphaValue();
    QTest::qWait(500);

    EXPECT_TRUE(overlay_->isVisible());
    EXPECT_EQ(overlay_->alphaValue(), stoppedAt);
    EXPECT_GT(stoppedAt, 0);
}

TEST(ReaderStatusOverlay, DestroyedWithADismissalPendingNothingHappensLater) {
    bool asked = false;
    {
        ReaderStatusOverlay overlay;
        overlay.show();
        overlay.scheduleDismissal(50ms, [&asked] {
            asked = true;
            return true;
        });
    }
    // The overlay was destroyed with its 50 ms delay still running; a timer that outlived it would
    // have asked the predicate by now.
    QTest::qWait(200);
    EXPECT_FALSE(asked);
}

TEST_F(ReaderStatusOverlayTest, ShowsAtMostThreeLinesOfAMessage) {
    QString message;
    for (int sentence = 0; sentence < 12; ++sentence) {
        message += u"The directory could not be reached just now. "_s;
    }
    showStatus(message, false, true);
    overlay_->setGeometry(40, 40, 300, 200);
    QApplication::processEvents();

    QLabel* label = overlay_->messageLabel();
    const QFontMetrics metrics(label->font());
    // Three one-letter lines give the cap in pixels for the label's own font; the large rectangle
    // is only room to lay them out.
    const int threeLines = metrics.boundingRect(QRect(0, 0, 1000, 1000), 0, u"X\nX\nX"_s).height();
    const int allLines =
        metrics.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, message)
            .height();
    // Without this the limits below would hold trivially for a message that fits in three lines.
    EXPECT_GT(allLines, threeLines);
    EXPECT_LE(label->height(), threeLines);
    EXPECT_EQ(label->maximumHeight(), threeLines);
}

TEST_F(ReaderStatusOverlayTest, ClicksOnTheMessageSpinnerAndBackgroundReachTheContentBeneath) {
    // The retry button is visible as well, so the clicks pass through while the overlay has a part
    // that does take them.
    showStatus(u"Loading Channels…"_s, true, true);

    click(overlay_->messageLabel());
    click(overlay_->spinner());
    clickAt(overlay_, QPoint(3, 3));

    EXPECT_EQ(contentClicks_, 3);
    EXPECT_EQ(retries_, 0);
}

TEST_F(ReaderStatusOverlayTest, TheVisibleRetryButtonCatchesItsClicks) {
    showStatus(u"The directory could not be reached."_s, false, true);

    click(overlay_->actionButton());

    EXPECT_EQ(retries_, 1);
    EXPECT_EQ(contentClicks_, 0);
}

TEST_F(ReaderStatusOverlayTest, ADisabledRetryButtonPassesNothingToTheContent) {
    showStatus(u"Retrying soon."_s, false, true);
    // Unlike the label and the spinner, a disabled button still covers the content, so neither
    // counter may move.
    overlay_->actionButton()->setEnabled(false);

    click(overlay_->actionButton());

    EXPECT_EQ(retries_, 0);
    EXPECT_EQ(contentClicks_, 0);
}

} // namespace
} // namespace orrisweave
