#include "app/management/application_refresh_policy.h"

#include <QRandomGenerator>
#include <cmath>

namespace orrisweave {

ChannelRefreshPolicy applicationRefreshPolicy() {
    // The policy's defaults are the application's tuning.
    return ChannelRefreshPolicy{};
}

double systemRefreshJitter() {
    // An integer from 0 to 2^53 inclusive, scaled: every result is exact in a double, and both
    // ends of the range can be drawn.
    constexpr quint64 steps = quint64(1) << 53;
    const quint64 drawn = QRandomGenerator::system()->bounded(steps + 1);
    return std::ldexp(static_cast<double>(drawn), -53);
}

} // namespace orrisweave
