#pragma once

#include "core/model/instant.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace orrisweave {

// Fires once when a moment of the wall clock is reached: the next boundary of an agenda. A Qt
// timer runs on the monotonic clock and holds at most about 24.8 days, so a farther moment is
// approached in steps of at most 24 days, each measured again on the given clock. A wall clock
// that jumps, or a machine that sleeps, is not followed here: the owner rebuilds (and re-arms) on
// those changes. Main thread only.
class AgendaBoundaryTimer final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kShortestWait{10};
    static constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24 * 24);

    // `longestStep` is shortened only by tests, which cannot wait 24 days.
    explicit AgendaBoundaryTimer(QObject* parent = nullptr,
                                 std::chrono::milliseconds longestStep = kLongestStep);

    // The wait before looking again at a boundary `boundary` seen at `now`: the time left,
    // rounded up to a whole millisecond, at least 10 ms (a boundary already passed is taken up
    // 10 ms later) and at most `longestStep`.
    static std::chrono::milliseconds step(Instant boundary, Instant now,
                                          std::chrono::milliseconds longestStep = kLongestStep);

    // Replaces any armed boundary; `clock` tells the time now.
    void arm(Instant boundary, std::function<Instant()> clock);
    void stop();

    bool isArmed() const { return timer_.isActive(); }
    // The wait the timer was armed with last; none while it is not armed.
    std::optional<std::chrono::milliseconds> armedInterval() const;
    std::optional<Instant> boundary() const { return boundary_; }

Q_SIGNALS:
    // The boundary has been reached. Not emitted for a step short of it.
    void reached();

private:
    void fire();

    QTimer timer_;
    std::chrono::milliseconds longestStep_;
    std::optional<Instant> boundary_;
    std::function<Instant()> clock_;
    // Whether the armed wait stops short of the boundary.
    bool partialStep_ = false;
};

} // namespace orrisweave
