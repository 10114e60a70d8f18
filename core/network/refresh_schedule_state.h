#pragma once

#include "core/model/instant.h"

#include <QString>
#include <QVariantMap>
#include <QtGlobal>
#include <optional>

namespace orrisweave {

// The background refresh schedule of one Channel, kept across restarts so that back-off and a
// server's request to wait survive them. Each planned instant is kept with the instant it was
// planned at, so that a stored plan can be judged under whatever the clock says when it is read
// back: the wait it stands for is the difference of the two.
struct ChannelRefreshScheduleState {
    // The earliest instant at which the next background attempt may start.
    Instant nextAttemptAt;
    // Consecutive failed attempts; 0 after a success.
    qint64 failureCount = 0;
    // Before this instant the Channel's server asked not to be contacted.
    std::optional<Instant> hostRetryAt = std::nullopt;
    // When nextAttemptAt was planned; none in a schedule written before planned instants were.
    std::optional<Instant> nextAttemptPlannedAt = std::nullopt;
    // When the server asked for the wait that ends at hostRetryAt; none as above.
    std::optional<Instant> hostRetryAskedAt = std::nullopt;

    // Keys of the stored form.
    static inline const QString nextAttemptAtKey = QStringLiteral("nextAttemptAt");
    static inline const QString failureCountKey = QStringLiteral("failureCount");
    static inline const QString hostRetryAtKey = QStringLiteral("hostRetryAt");
    static inline const QString nextAttemptPlannedAtKey = QStringLiteral("nextAttemptPlannedAt");
    static inline const QString hostRetryAskedAtKey = QStringLiteral("hostRetryAskedAt");

    // Plans the next attempt `wait` seconds after `now`.
    void planNextAttempt(Instant now, double wait);
    // Holds the Channel back until `until`, as its server asked at `askedAt`, unless it is held
    // back longer already.
    void holdBackUntil(Instant until, Instant askedAt);

    // The schedule as it stands under a clock that reads `now`. A plan made at or before `now`
    // stands as it was made, however far ahead; one made after `now` (the clock went back since,
    // or ran ahead then) is made again with the same wait from `now`. A host's wait is never
    // longer than `longestHostWait` from when it was asked (from `now` when that is not known),
    // and a next attempt it held back is shortened with it.
    ChannelRefreshScheduleState judgedAt(Instant now, double longestHostWait) const;
    // Every instant moved by `seconds`: the same plan on a clock that reads that much later.
    ChannelRefreshScheduleState shifted(double seconds) const;

    // The stored form: the instants as Instant values, the count as qint64; the optional ones
    // only when present.
    QVariantMap toVariantMap() const;
    // Reads the stored form. A missing or mistyped "nextAttemptAt" or "failureCount", or a
    // mistyped optional instant, makes it unreadable; other keys are ignored.
    static std::optional<ChannelRefreshScheduleState> fromVariantMap(const QVariantMap& map);

    friend bool operator==(const ChannelRefreshScheduleState&,
                           const ChannelRefreshScheduleState&) = default;
};

} // namespace orrisweave
