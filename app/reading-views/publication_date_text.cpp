/*
 * Turns a strict ten-character date into the UTC start of its day and formats that instant in UTC
 * as well. Text that fails any check comes back unchanged.
 */
#include "app/reading-views/publication_date_text.h"

#include "core/model/civil_day.h"
#include "core/model/instant.h"

#include <QDate>
#include <QTimeZone>

namespace orrisweave {

namespace {

// Reads ASCII digits only, without checking bounds: the caller must know that the text reaches
// from + count.
std::optional<int> digits(const QString& text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype index = from; index < from + count; ++index) {
        const char16_t c = text.at(index).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

// The zone must match the UTC start that parseDay returns: formatted five hours west of UTC,
// 2024-03-01 would show as 29 February.
PublicationDateText::PublicationDateText(const QLocale& locale)
    : formatter_(locale, QTimeZone::utc(), ChannelEventDateFormatter::Style::medium,
                 ChannelEventDateFormatter::Style::none,
                 ChannelEventDateFormatter::Calendar::localeDefault) {}

std::optional<double> PublicationDateText::parseDay(const QString& date) {
    // The exact length keeps every later index in range.
    if (date.size() != 10 || date.at(4) != u'-' || date.at(7) != u'-') {
        return std::nullopt;
    }
    const std::optional<int> year = digits(date, 0, 4);
    const std::optional<int> month = digits(date, 5, 2);
    const std::optional<int> day = digits(date, 8, 2);
    // Digits alone are not enough: 2023-02-29 gets this far and is refused here.
    if (!year || !month || !day || !QDate::isValid(*year, *month, *day)) {
        return std::nullopt;
    }
    return secondsSince1970AtStartOfDay(*year, *month, *day);
}

QString PublicationDateText::text(const QString& date) const {
    const std::optional<double> start = parseDay(date);
    if (!start) {
        return date;
    }
    return formatter_.string(Instant::fromSecondsSince1970(*start));
}

} // namespace orrisweave
