/*
 * Turns a wall-clock moment into one or more single-shot timer waits. arm() reads the clock, asks
 * step() for a wait and notes whether it falls short; fire() then either arms again with the same
 * boundary and clock or announces the arrival.
 */
#include "app/interface-views/agenda_boundary_timer.h"

#include <cmath>

namespace orrisweave {

AgendaBoundaryTimer::AgendaBoundaryTimer(QObject* parent, std::chrono::milliseconds longestStep)
    : QObject(parent), longestStep_(longestStep) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AgendaBoundaryTimer::fire);
}

std::chrono::milliseconds AgendaBoundaryTimer::step(Instant boundary, Instant now,
                                                    std::chrono::milliseconds longestStep) {
    const double seconds = boundary.secondsSince(now);
    const double longest = double(longestStep.count()) / 1000.0;
    // Not-a-number and far boundaries alike wait the longest step, and then look again.
    if (!(seconds < longest)) {
        return longestStep;
    }
    // Rounded up so the wait does not end early: 12.3 ms left becomes 13.
    const double milliseconds = std::ceil(seconds * 1000.0);
    if (milliseconds < double(kShortestWait.count())) {
        return kShortestWait;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds));
}

void AgendaBoundaryTimer::arm(Instant boundary, std::function<Instant()> clock) {
    boundary_ = boundary;
    clock_ = std::move(clock);
    const Instant now = clock_();
    const std::chrono::milliseconds wait = step(boundary, now, longestStep_);
    // With 30 days left, the first wait of 24 days is partial and the next, of 6, is not.
    partialStep_ =
        wait == longestStep_ && boundary.secondsSince(now) * 1000.0 > double(wait.count());
    timer_.start(wait);
}

void AgendaBoundaryTimer::stop() {
    timer_.stop();
    boundary_.reset();
    clock_ = nullptr;
}

std::optional<std::chrono::milliseconds> AgendaBoundaryTimer::armedInterval() const {
    // A stopped timer still keeps its last interval, so activity is checked first.
    if (!timer_.isActive()) {
        return std::nullopt;
    }
    return timer_.intervalAsDuration();
}

void AgendaBoundaryTimer::fire() {
    if (partialStep_ && boundary_ && clock_) {
        arm(*boundary_, clock_);
        return;
    }
    // Cleared before the signal, so a slot that arms the next boundary does not have it wiped
    // afterwards.
    boundary_.reset();
    Q_EMIT reached();
}

} // namespace orrisweave
