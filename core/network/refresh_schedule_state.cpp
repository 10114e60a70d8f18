#include "core/network/refresh_schedule_state.h"

#include <QMetaType>
#include <limits>

namespace orrisweave {

namespace {

std::optional<Instant> instantIn(const QVariant& value) {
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
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(unsignedValue);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QVariantMap ChannelRefreshScheduleState::toVariantMap() const {
    QVariantMap map;
    map.insert(nextAttemptAtKey, QVariant::fromValue(nextAttemptAt));
    map.insert(failureCountKey, QVariant::fromValue(failureCount));
    if (hostRetryAt) {
        map.insert(hostRetryAtKey, QVariant::fromValue(*hostRetryAt));
    }
    return map;
}

std::optional<ChannelRefreshScheduleState>
ChannelRefreshScheduleState::fromVariantMap(const QVariantMap& map) {
    const std::optional<Instant> nextAttemptAt = instantIn(map.value(nextAttemptAtKey));
    const std::optional<qint64> failureCount = integerIn(map.value(failureCountKey));
    if (!nextAttemptAt || !failureCount) {
        return std::nullopt;
    }
    ChannelRefreshScheduleState state{*nextAttemptAt, *failureCount, std::nullopt};
    if (map.contains(hostRetryAtKey)) {
        state.hostRetryAt = instantIn(map.value(hostRetryAtKey));
        if (!state.hostRetryAt) {
            return std::nullopt;
        }
    }
    return state;
}

} // namespace orrisweave
