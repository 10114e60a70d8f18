// The schedule lines of the Events interface. Dates and times follow the given locale; the words
// "All-day" and "Through", the separators " · " (U+00B7), " – " (U+2013) and the "(UTC±hh:mm)"
// suffix are fixed.
#include "core/model/event_date.h"
#include "core/reading/event_date_formatter.h"
#include "core/reading/event_schedule.h"
#include "core/reading/event_time_zone.h"

#include <cstdlib>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

using Style = ChannelEventDateFormatter::Style;
using Calendar = ChannelEventDateFormatter::Calendar;

const QString dotSeparator = u" \u00B7 "_s;
const QString dashSeparator = u" \u2013 "_s;

// Pads with a leading zero to two characters, so 5 gives "05"; a longer number is left whole,
// since rightJustified does not truncate by default.
QString twoDigits(int value) {
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QString ChannelEventDate::localizedText(const QLocale& locale) const {
    // Written from the day's UTC midnight at offset 0, so every zone shows the day it names.
    const ChannelEventDateFormatter formatter(locale, QTimeZone::utc(), Style::medium, Style::none,
                                              Calendar::prolepticGregorian);
    // The formatter's zone and utcMidnight() have to agree: read in a zone west of UTC, the same
    // instant would fall on the previous day.
    return formatter.string(utcMidnight());
}

QString ChannelEventSchedule::agendaText(const QLocale& locale, const QTimeZone& zone) const {
    if (const AllDay* days = allDayValue()) {
        QString text = u"All-day"_s;
        if (days->end) {
            text += dotSeparator + u"Through "_s + days->end->localizedText(locale);
        }
        return text;
    }
    // Dereferenced without a test, which relies on a schedule that is not all-day being timed.
    const Timed& times = *timedValue();
    ChannelEventDateFormatter formatter(locale, zone, Style::none, Style::shortStyle,
                                        Calendar::localeDefault);
    const Instant start = times.start.date();
    // The zone name is looked up for each instant, because start and end may lie on either side of
    // a daylight saving change.
    QString text = formatter.string(start) + u' ' + timeZoneName(zone, start);
    if (!times.end) {
        return text;
    }
    const Instant end = times.end->date();
    // The days are compared in the given zone, not in UTC: 22:00 to 02:00 UTC crosses midnight
    // there, but at UTC+5 it is 03:00 to 07:00 on one day.
    if (ChannelEventDate(start, zone) != ChannelEventDate(end, zone)) {
        // The start text is already written by now, so the added date appears on the end alone.
        formatter.setDateStyle(Style::medium);
    }
    return text + dashSeparator + formatter.string(end) + u' ' + timeZoneName(zone, end);
}

QString ChannelEventSchedule::detailText(const QTimeZone& zone,
                                         const std::optional<QString>& zoneLabel,
                                         const QLocale& locale) const {
    // Only an absent label falls back to the zone's identifier; a present but empty one is used as
    // it is.
    const QString label = zoneLabel.value_or(QString::fromLatin1(zone.id()));
    if (const AllDay* days = allDayValue()) {
        QString text = days->start.localizedText(locale);
        if (days->end) {
            text += dashSeparator + days->end->localizedText(locale);
        }
        return text + dotSeparator + u"All-day"_s + dotSeparator + label;
    }
    const Timed& times = *timedValue();
    // One formatter serves both ends, so the end repeats its date even on the start's day, unlike
    // in agendaText.
    const ChannelEventDateFormatter formatter(locale, zone, Style::medium, Style::shortStyle,
                                              Calendar::prolepticGregorian);
    QString text = instantDetailText(times.start.date(), zone, formatter);
    if (times.end) {
        text += dashSeparator + instantDetailText(times.end->date(), zone, formatter);
    }
    return text + dotSeparator + label;
}

QString ChannelEventSchedule::instantDetailText(Instant moment, const QTimeZone& zone,
                                                const ChannelEventDateFormatter& formatter) {
    const int offset = secondsFromUTC(zone, moment);
    // Hours and minutes are split from the absolute value, since dividing a negative offset would
    // give both parts a sign.
    const int magnitude = std::abs(offset);
    const QChar sign = offset >= 0 ? QChar(u'+') : QChar(u'\u2212');
    // An offset of 20700 seconds gives 20700 / 3600 = 5 and 345 % 60 = 45, hence "+05:45"; seconds
    // left over are dropped.
    return formatter.string(moment) + u' ' + timeZoneName(zone, moment) + u" (UTC"_s + sign +
           twoDigits(magnitude / 3600) + u':' + twoDigits(magnitude / 60 % 60) + u')';
}

} // namespace orrisweave
