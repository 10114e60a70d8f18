#pragma once

#include "core/model/event_date.h"
#include "core/model/instant.h"
#include "core/reading/event_instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <variant>

namespace orrisweave {

class ChannelEventDateFormatter;

// When an event happens: between two moments (timed) or on whole days of its zone (all-day).
// Record resolution guarantees that a timed end is after its start and an all-day end is not
// before its start; the schedule itself does not.
class ChannelEventSchedule {
public:
    // From `start` to `end`; without an end the event is a moment.
    struct Timed {
        ChannelEventInstant start;
        std::optional<ChannelEventInstant> end;
        friend bool operator==(const Timed&, const Timed&) = default;
    };
    // The days from `start` to `end` inclusive; without an end, `start` only.
    struct AllDay {
        ChannelEventDate start;
        std::optional<ChannelEventDate> end;
        friend bool operator==(const AllDay&, const AllDay&) = default;
    };

    static ChannelEventSchedule timed(ChannelEventInstant start,
                                      std::optional<ChannelEventInstant> end = std::nullopt) {
        return ChannelEventSchedule(Timed{start, end});
    }
    static ChannelEventSchedule allDay(ChannelEventDate start,
                                       std::optional<ChannelEventDate> end = std::nullopt) {
        return ChannelEventSchedule(AllDay{std::move(start), std::move(end)});
    }

    const std::variant<Timed, AllDay>& value() const { return value_; }
    bool isAllDay() const { return std::holds_alternative<AllDay>(value_); }
    const Timed* timedValue() const { return std::get_if<Timed>(&value_); }
    const AllDay* allDayValue() const { return std::get_if<AllDay>(&value_); }

    // The zone is the event's own: all-day days are read in it.

    // The start moment; for an all-day event the start of its first day.
    Instant startDate(const QTimeZone& zone) const;
    // The moment at which the event is over: its end (its start without one), or for an all-day
    // event the start of the day after its last day.
    Instant endBoundary(const QTimeZone& zone) const;
    // Timed: `now` has reached the end (the start without one). All-day: the zone's calendar has
    // moved beyond the last day.
    bool isPast(Instant now, const QTimeZone& zone) const;
    // The day on which the event begins.
    ChannelEventDate startDay(const QTimeZone& zone) const;

    // The short line of the agenda list: "All-day", "All-day · Through <day>", "<time> <zone>" or
    // "<time> <zone> – <time or date and time> <zone>".
    QString agendaText(const QLocale& locale, const QTimeZone& zone) const;
    // The full line of the event's detail, with explicit UTC offsets; the label defaults to the
    // zone's identifier.
    QString detailText(const QTimeZone& zone, const std::optional<QString>& zoneLabel,
                       const QLocale& locale) const;
    // One moment of the detail line: "<date and time> <zone name> (UTC±hh:mm)".
    static QString instantDetailText(Instant moment, const QTimeZone& zone,
                                     const ChannelEventDateFormatter& formatter);

    friend bool operator==(const ChannelEventSchedule&, const ChannelEventSchedule&) = default;

private:
    explicit ChannelEventSchedule(std::variant<Timed, AllDay> value) : value_(std::move(value)) {}

    std::variant<Timed, AllDay> value_;
};

} // namespace orrisweave
