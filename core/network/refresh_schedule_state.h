#pragma once

#include "core/model/instant.h"

#include <QString>
#include <QVariantMap>
#include <QtGlobal>
#include <optional>

namespace orrisweave {

// The background refresh schedule of one Channel, kept across restarts so that back-off and a
// server's request to wait survive them.
struct ChannelRefreshScheduleState {
    // The earliest instant at which the next background attempt may start.
    Instant nextAttemptAt;
    // Consecutive failed attempts; 0 after a success.
    qint64 failureCount = 0;
    // Before this instant the Channel's server asked not to be contacted.
    std::optional<Instant> hostRetryAt;

    // Keys of the stored form.
    static inline const QString nextAttemptAtKey = QStringLiteral("nextAttemptAt");
    static inline const QString failureCountKey = QStringLiteral("failureCount");
    static inline const QString hostRetryAtKey = QStringLiteral("hostRetryAt");

    // The stored form: the two instants as Instant values, the count as qint64; "hostRetryAt"
    // only when present.
    QVariantMap toVariantMap() const;
    // Reads the stored form. A missing or mistyped "nextAttemptAt" or "failureCount", or a
    // mistyped "hostRetryAt", makes it unreadable; other keys are ignored.
    static std::optional<ChannelRefreshScheduleState> fromVariantMap(const QVariantMap& map);

    friend bool operator==(const ChannelRefreshScheduleState&,
                           const ChannelRefreshScheduleState&) = default;
};

} // namespace orrisweave
