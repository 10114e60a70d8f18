/*
 * Works out when an event starts, ends and is over, from days or from instants; the schedule holds
 * one of the two, so a null allDayValue means that timedValue can be dereferenced.
 */
#include "core/reading/event_schedule.h"

namespace orrisweave {

namespace {

template <typename Value> const Value& lastOf(const Value& start, const std::optional<Value>& end) {
    return end ? *end : start;
}

} // namespace

Instant ChannelEventSchedule::startDate(const QTimeZone& zone) const {
    if (const AllDay* days = allDayValue()) {
        return days->start.startOfDay(zone);
    }
    return timedValue()->start.date();
}

Instant ChannelEventSchedule::endBoundary(const QTimeZone& zone) const {
    if (const AllDay* days = allDayValue()) {
        // The last day is inclusive: for May 3 to May 5 this is the start of May 6 in the zone,
        // even if May 5 lasts 23 or 25 hours there.
        return lastOf(days->start, days->end).nextDay().startOfDay(zone);
    }
    const Timed* times = timedValue();
    return lastOf(times->start, times->end).date();
}

bool ChannelEventSchedule::isPast(Instant now, const QTimeZone& zone) const {
    if (const AllDay* days = allDayValue()) {
        return lastOf(days->start, days->end) < ChannelEventDate(now, zone);
    }
    const Timed* times = timedValue();
    return ChannelEventInstant(now) >= lastOf(times->start, times->end);
}

ChannelEventDate ChannelEventSchedule::startDay(const QTimeZone& zone) const {
    if (const AllDay* days = allDayValue()) {
        return days->start;
    }
    return ChannelEventDate(timedValue()->start.date(), zone);
}

} // namespace orrisweave
