/*
 * Carries one Channel's refresh plan between memory and its stored form, and re-reads old plans
 * under the present clock. Each deadline travels with the instant it was set at, so a wait can be
 * recovered as a difference even when the clock has moved. A stored map goes through
 * fromVariantMap, which is strict about types, then judgedAt, which repairs plans dated in the
 * future, and shifted, which moves a plan to another timeline. The helpers above the methods do
 * the type checks and handle absent instants.
 */
#include "core/network/refresh_schedule_state.h"

#include <QMetaType>
#include <limits>

namespace orrisweave {

namespace {

std::optional<Instant> instantIn(const QVariant& value) {
    // The exact type is compared first because value() would otherwise hand back a default Instant
    // for a foreign type, which would pass for a real one.
    if (value.metaType() != QMetaType::fromType<Instant>()) {
        return std::nullopt;
    }
    return value.value<Instant>();
}

// Any integer type a storage layer may hand back, as long as it fits; never a double, a bool or
// text that happens to convert.
std::optional<qint64> integerIn(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        // 9223372036854775808 is one past the largest qint64; the cast below would turn it into a
        // negative count.
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(unsignedValue);
    }
    default:
        return std::nullopt;
    }
}

void insertIfPresent(QVariantMap& map, const QString& key, const std::optional<Instant>& instant) {
    if (instant) {
        map.insert(key, QVariant::fromValue(*instant));
    }
}

// Reads an optional instant into `instant`; false when the key holds something else.
bool readOptionalInstant(const QVariantMap& map, const QString& key,
                         std::optional<Instant>& instant) {
    if (!map.contains(key)) {
        return true;
    }
    // A key that is present but mistyped leaves `instant` empty, which is how the caller learns of
    // the failure; an absent key counts as success.
    instant = instantIn(map.value(key));
    return instant.has_value();
}

std::optional<Instant> shiftedBy(const std::optional<Instant>& instant, double seconds) {
    if (!instant) {
        return std::nullopt;
    }
    return instant->addingSeconds(seconds);
}

} // namespace

void ChannelRefreshScheduleState::planNextAttempt(Instant now, double wait) {
    nextAttemptAt = now.addingSeconds(wait);
    nextAttemptPlannedAt = now;
}

void ChannelRefreshScheduleState::holdBackUntil(Instant until, Instant askedAt) {
    // On a tie the older request stays, together with the instant it was asked at.
    if (hostRetryAt && !(until > *hostRetryAt)) {
        return;
    }
    hostRetryAt = until;
    hostRetryAskedAt = askedAt;
}

ChannelRefreshScheduleState ChannelRefreshScheduleState::judgedAt(Instant now,
                                                                  double longestHostWait) const {
    ChannelRefreshScheduleState judged = *this;
    // With a plan made at 1000 for 1900 and a clock now at 400, the wait of 900 is kept and the
    // attempt moves to 1300.
    if (nextAttemptPlannedAt && *nextAttemptPlannedAt > now) {
        judged.planNextAttempt(now, nextAttemptAt.secondsSince(*nextAttemptPlannedAt));
    }
    if (hostRetryAt) {
        // Without a known asking instant the limit below counts from `now`, so such a wait can
        // last at most `longestHostWait` more.
        Instant askedAt = hostRetryAskedAt.value_or(now);
        if (askedAt > now) {
            judged.hostRetryAt = now.addingSeconds(hostRetryAt->secondsSince(askedAt));
            judged.hostRetryAskedAt = askedAt = now;
        }
        // Asked at 0 until 200000 with a limit of 86400, the host's wait ends at 86400. A next
        // attempt at 200000 comes down to 86400 too, while one at 5000 stays.
        const Instant limit = askedAt.addingSeconds(longestHostWait);
        if (*judged.hostRetryAt > limit) {
            // The next attempt the wait held back comes down with it.
            if (!(judged.nextAttemptAt < *judged.hostRetryAt)) {
                judged.nextAttemptAt = limit;
            }
            judged.hostRetryAt = limit;
        }
    }
    return judged;
}

ChannelRefreshScheduleState ChannelRefreshScheduleState::shifted(double seconds) const {
    // All instants move by the same amount, so the differences judgedAt relies on are unchanged.
    return {nextAttemptAt.addingSeconds(seconds), failureCount, shiftedBy(hostRetryAt, seconds),
            shiftedBy(nextAttemptPlannedAt, seconds), shiftedBy(hostRetryAskedAt, seconds)};
}

QVariantMap ChannelRefreshScheduleState::toVariantMap() const {
    QVariantMap map;
    map.insert(nextAttemptAtKey, QVariant::fromValue(nextAttemptAt));
    map.insert(failureCountKey, QVariant::fromValue(failureCount));
    insertIfPresent(map, hostRetryAtKey, hostRetryAt);
    insertIfPresent(map, nextAttemptPlannedAtKey, nextAttemptPlannedAt);
    insertIfPresent(map, hostRetryAskedAtKey, hostRetryAskedAt);
    return map;
}

std::optional<ChannelRefreshScheduleState>
ChannelRefreshScheduleState::fromVariantMap(const QVariantMap& map) {
    // A missing key yields an invalid QVariant, which fails the type checks just as a wrong type
    // does.
    const std::optional<Instant> nextAttemptAt = instantIn(map.value(nextAttemptAtKey));
    const std::optional<qint64> failureCount = integerIn(map.value(failureCountKey));
    if (!nextAttemptAt || !failureCount) {
        return std::nullopt;
    }
    ChannelRefreshScheduleState state{*nextAttemptAt, *failureCount, std::nullopt, std::nullopt,
                                      std::nullopt};
    if (!readOptionalInstant(map, hostRetryAtKey, state.hostRetryAt) ||
        !readOptionalInstant(map, nextAttemptPlannedAtKey, state.nextAttemptPlannedAt) ||
        !readOptionalInstant(map, hostRetryAskedAtKey, state.hostRetryAskedAt)) {
        return std::nullopt;
    }
    return state;
}

} // namespace orrisweave
