#pragma once

#include "core/model/event_date.h"
#include "core/model/instant.h"
#include "core/reading/event_instant.h"
#include "core/reading/event_time_zone.h"

#include <QString>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace orrisweave::testing {

// A zone the system's tz data must have; the event tests pin every zone they use this way.
inline QTimeZone zone(const char16_t* identifier) {
    const std::optional<QTimeZone> found =
        validateTimeZoneIdentifier(QString::fromUtf16(identifier));
    EXPECT_TRUE(found.has_value()) << QString::fromUtf16(identifier).toStdString();
    return found.value_or(QTimeZone::utc());
}

inline ChannelEventDate day(const char16_t* text) {
    const std::optional<ChannelEventDate> parsed =
        ChannelEventDate::parse(QString::fromUtf16(text));
    EXPECT_TRUE(parsed.has_value()) << QString::fromUtf16(text).toStdString();
    return parsed.value_or(*ChannelEventDate::parse(u"1970-01-01"));
}

inline ChannelEventInstant instant(const char16_t* text) {
    const std::optional<ChannelEventInstant> parsed =
        ChannelEventInstant::parse(QString::fromUtf16(text));
    EXPECT_TRUE(parsed.has_value()) << QString::fromUtf16(text).toStdString();
    return parsed.value_or(ChannelEventInstant(Instant{}));
}

// The moment written as a UTC instant such as "2024-06-01T04:00:00Z".
inline Instant at(const char16_t* text) {
    return instant(text).date();
}

} // namespace orrisweave::testing
