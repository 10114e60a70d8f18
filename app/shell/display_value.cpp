/*
 * Turns one JSON field value into the text a detail pane shows. The JSON kind is looked at first
 * and the field kind only for strings, where dates and instants are parsed and then formatted for
 * the locale. Nothing here fails: text that does not parse comes back as it was.
 */
#include "app/shell/display_value.h"

#include "core/model/event_date.h"
#include "core/model/rfc3339_timestamp.h"
#include "core/reading/event_date_formatter.h"

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

using Style = ChannelEventDateFormatter::Style;
using Calendar = ChannelEventDateFormatter::Calendar;

QString instantText(const QString& text, const QLocale& locale, const QTimeZone& zone) {
    const std::optional<Instant> instant = parseRFC3339Timestamp(text);
    if (!instant) {
        return text;
    }
    // The medium style applies to the date and the short one to the time, read off in the caller's
    // zone.
    const ChannelEventDateFormatter formatter(locale, zone, Style::medium, Style::shortStyle,
                                              Calendar::localeDefault);
    return formatter.string(*instant);
}

QString dayText(const QString& text, const QLocale& locale) {
    const std::optional<ChannelEventDate> day = ChannelEventDate::parse(text);
    if (!day) {
        return text;
    }
    // Written from the day's UTC midnight at offset 0, so every zone shows the day written.
    const ChannelEventDateFormatter formatter(locale, QTimeZone::utc(), Style::medium, Style::none,
                                              Calendar::localeDefault);
    return formatter.string(day->utcMidnight());
}

QString stringText(ChannelFieldKind kind, const QString& text, const QLocale& locale,
                   const QTimeZone& zone) {
    switch (kind) {
    case ChannelFieldKind::dateTime:
        return instantText(text, locale, zone);
    case ChannelFieldKind::date:
        return dayText(text, locale);
    default:
        return text;
    }
}

} // namespace

QString formatDisplayValue(ChannelFieldKind kind, const JSONValue& value, const QLocale& locale,
                           const QTimeZone& zone) {
    // The field kind plays no part outside strings, so a number in a dateTime field still shows
    // its source text.
    switch (value.kind()) {
    case JSONValue::Kind::string:
        return stringText(kind, value.toString(), locale, zone);
    case JSONValue::Kind::number:
        return value.numberText();
    case JSONValue::Kind::boolean:
        return value.toBool() ? u"Yes"_s : u"No"_s;
    case JSONValue::Kind::object:
    case JSONValue::Kind::array:
    case JSONValue::Kind::null:
        return {};
    }
    // The switch names its kinds without a default, so a compiler can warn when one is added; this
    // return covers a value outside them.
    return {};
}

} // namespace orrisweave
