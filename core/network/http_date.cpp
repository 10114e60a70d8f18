/*
 * Turns HTTP date text into an instant by trying three layouts in turn, each with a fresh cursor
 * over the whole text. A reader chains its cursor steps with &&, so the first mismatch stops it
 * and the fields filled so far are dropped. Readers check only the shape of the text; isValid()
 * then checks the ranges and has to pass before the fields become seconds. Two-digit years take a
 * path of their own, because their century depends on the reference instant.
 */
#include "core/network/http_date.h"

#include <QLatin1StringView>
#include <array>
#include <cstdint>

namespace orrisweave {

namespace {

constexpr std::array<QLatin1StringView, 7> shortWeekdays = {
    QLatin1StringView("Mon"), QLatin1StringView("Tue"), QLatin1StringView("Wed"),
    QLatin1StringView("Thu"), QLatin1StringView("Fri"), QLatin1StringView("Sat"),
    QLatin1StringView("Sun")};
constexpr std::array<QLatin1StringView, 7> longWeekdays = {
    QLatin1StringView("Monday"),   QLatin1StringView("Tuesday"), QLatin1StringView("Wednesday"),
    QLatin1StringView("Thursday"), QLatin1StringView("Friday"),  QLatin1StringView("Saturday"),
    QLatin1StringView("Sunday")};
// Calendar order matters: readMonth() adds one to the index, so "Nov" at index 10 becomes month
// 11.
constexpr std::array<QLatin1StringView, 12> shortMonths = {
    QLatin1StringView("Jan"), QLatin1StringView("Feb"), QLatin1StringView("Mar"),
    QLatin1StringView("Apr"), QLatin1StringView("May"), QLatin1StringView("Jun"),
    QLatin1StringView("Jul"), QLatin1StringView("Aug"), QLatin1StringView("Sep"),
    QLatin1StringView("Oct"), QLatin1StringView("Nov"), QLatin1StringView("Dec")};

// QChar::isLetter would also accept letters outside ASCII.
bool isASCIILetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Narrower than QChar::isDigit, which accepts digits of other scripts; number() subtracts '0' and
// would get wrong values from those.
bool isASCIIDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Reads the text left to right; every read either consumes what it matched or fails.
class DateCursor {
public:
    // Holds a view only, so the text has to outlive the cursor.
    explicit DateCursor(QStringView text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }

    // A mismatch leaves the position alone, which lets readAsctimeDate() try an optional space.
    // The match is exact, so "gmt" is refused.
    bool literal(QLatin1StringView expected) {
        if (!text_.mid(position_).startsWith(expected, Qt::CaseSensitive)) {
            return false;
        }
        position_ += expected.size();
        return true;
    }

    // A run of ASCII letters that equals one of `names`, letter case aside; its index.
    template <std::size_t N>
    std::optional<int> name(const std::array<QLatin1StringView, N>& names) {
        // The whole run of letters is taken before comparing, so "Sunday" does not pass as "Sun"
        // with "day" left over. The position moves only on a match.
        qsizetype end = position_;
        while (end < text_.size() && isASCIILetter(text_[end])) {
            ++end;
        }
        const QStringView word = text_.sliced(position_, end - position_);
        for (std::size_t index = 0; index < N; ++index) {
            if (word.compare(names[index], Qt::CaseInsensitive) == 0) {
                position_ = end;
                return static_cast<int>(index);
            }
        }
        return std::nullopt;
    }

    // Between `minimum` and `maximum` ASCII digits, as many as there are.
    std::optional<int> number(int minimum, int maximum) {
        int value = 0;
        int count = 0;
        while (count < maximum && position_ < text_.size() && isASCIIDigit(text_[position_])) {
            value = value * 10 + (text_[position_].unicode() - u'0');
            ++position_;
            ++count;
        }
        // A further digit after the maximum is a failure, not the start of the next field: "1994"
        // read with a maximum of 2 gives none instead of 19. Digits already read stay consumed, so
        // a caller gives up after a failure here.
        if (count < minimum || (position_ < text_.size() && isASCIIDigit(text_[position_]))) {
            return std::nullopt;
        }
        return value;
    }

private:
    QStringView text_;
    qsizetype position_ = 0;
};

// Values as read, with no range check yet. From an RFC 850 date the year is 0 to 99 until
// resolveTwoDigitYear() adds the century.
struct DateFields {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; isValid() tests it before calling.
int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool readMonth(DateCursor& cursor, DateFields& fields) {
    const std::optional<int> month = cursor.name(shortMonths);
    if (!month) {
        return false;
    }
    fields.month = *month + 1;
    return true;
}

// Passing the same minimum and maximum demands an exact width: with two digits "06" reads as 6,
// while "6" fails.
bool readNumber(DateCursor& cursor, int digits, int& field) {
    const std::optional<int> value = cursor.number(digits, digits);
    if (!value) {
        return false;
    }
    field = *value;
    return true;
}

// "HH:mm:ss"
bool readTime(DateCursor& cursor, DateFields& fields) {
    return readNumber(cursor, 2, fields.hour) && cursor.literal(QLatin1StringView(":")) &&
           readNumber(cursor, 2, fields.minute) && cursor.literal(QLatin1StringView(":")) &&
           readNumber(cursor, 2, fields.second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<DateFields> readIMFFixdate(QStringView text) {
    DateCursor cursor(text);
    DateFields fields;
    const bool read = cursor.name(shortWeekdays) && cursor.literal(QLatin1StringView(", ")) &&
                      readNumber(cursor, 2, fields.day) && cursor.literal(QLatin1StringView(" ")) &&
                      readMonth(cursor, fields) && cursor.literal(QLatin1StringView(" ")) &&
                      readNumber(cursor, 4, fields.year) &&
                      cursor.literal(QLatin1StringView(" ")) && readTime(cursor, fields) &&
                      cursor.literal(QLatin1StringView(" GMT")) && cursor.atEnd();
    return read ? std::optional(fields) : std::nullopt;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; the year holds its two digits only.
std::optional<DateFields> readRFC850Date(QStringView text) {
    DateCursor cursor(text);
    DateFields fields;
    const bool read = cursor.name(longWeekdays) && cursor.literal(QLatin1StringView(", ")) &&
                      readNumber(cursor, 2, fields.day) && cursor.literal(QLatin1StringView("-")) &&
                      readMonth(cursor, fields) && cursor.literal(QLatin1StringView("-")) &&
                      readNumber(cursor, 2, fields.year) &&
                      cursor.literal(QLatin1StringView(" ")) && readTime(cursor, fields) &&
                      cursor.literal(QLatin1StringView(" GMT")) && cursor.atEnd();
    return read ? std::optional(fields) : std::nullopt;
}

// "Sun Nov  6 08:49:37 1994"; C's asctime pads the day with a space, so one extra is allowed.
std::optional<DateFields> readAsctimeDate(QStringView text) {
    DateCursor cursor(text);
    DateFields fields;
    const bool head = cursor.name(shortWeekdays) && cursor.literal(QLatin1StringView(" ")) &&
                      readMonth(cursor, fields) && cursor.literal(QLatin1StringView(" "));
    if (!head) {
        return std::nullopt;
    }
    // The result is ignored because this space is optional. It is consumed in "Nov  6"; in "Nov
    // 16" the cursor is already at the digit and stays there.
    cursor.literal(QLatin1StringView(" "));
    const std::optional<int> day = cursor.number(1, 2);
    if (!day) {
        return std::nullopt;
    }
    fields.day = *day;
    const bool tail = cursor.literal(QLatin1StringView(" ")) && readTime(cursor, fields) &&
                      cursor.literal(QLatin1StringView(" ")) &&
                      readNumber(cursor, 4, fields.year) && cursor.atEnd();
    return tail ? std::optional(fields) : std::nullopt;
}

// The order of the tests protects the table lookup in daysInMonth(). Time fields need no lower
// bound, since number() reads no sign and cannot give a negative value.
bool isValid(const DateFields& fields) {
    return fields.year >= 1 && fields.month >= 1 && fields.month <= 12 && fields.day >= 1 &&
           fields.day <= daysInMonth(fields.year, fields.month) && fields.hour <= 23 &&
           fields.minute <= 59 && fields.second <= 59;
}

// Expects fields that passed isValid(). For 08:49:37 it adds 28800 + 2940 + 37 = 31777 seconds to
// the start of the day.
double instantSeconds(const DateFields& fields) {
    return secondsSince1970AtStartOfDay(fields.year, fields.month, fields.day) +
           fields.hour * 3600.0 + fields.minute * 60.0 + fields.second;
}

// The year of `reference` in UTC and the instant 50 calendar years after it.
struct TwoDigitYearWindow {
    int referenceYear = 1970;
    double latestSeconds = 0;
};

TwoDigitYearWindow windowAround(Instant reference) {
    const QDateTime referenceTime = reference.toUTCDateTime();
    // Qt moves a day that does not exist to the end of its month, so 50 years after 29 February
    // 2024 is 28 February 2074.
    return {referenceTime.date().year(),
            static_cast<double>(referenceTime.addYears(50).toMSecsSinceEpoch()) / 1000.0};
}

std::optional<Instant> resolveTwoDigitYear(DateFields fields, Instant reference) {
    const TwoDigitYearWindow window = windowAround(reference);
    const int century = window.referenceYear - window.referenceYear % 100;
    fields.year += century;
    // With a reference in June 2024, year 94 first becomes 2094, which is past June 2074, and so
    // ends as 1994; year 30 stays 2030. Validity is tested first because instantSeconds() needs
    // valid fields.
    if (isValid(fields) && instantSeconds(fields) > window.latestSeconds) {
        fields.year -= 100;
    }
    // Also catches fields that were invalid above and so skipped the comparison.
    if (!isValid(fields)) {
        return std::nullopt;
    }
    return Instant::fromSecondsSince1970(instantSeconds(fields));
}

// A layout that did not match and a date that cannot exist, such as 31 February, both give none.
std::optional<Instant> instantOf(const std::optional<DateFields>& fields) {
    if (!fields || !isValid(*fields)) {
        return std::nullopt;
    }
    return Instant::fromSecondsSince1970(instantSeconds(*fields));
}

} // namespace

std::optional<Instant> parseHTTPDateText(QStringView text, Instant reference) {
    if (std::optional<Instant> instant = instantOf(readIMFFixdate(text))) {
        return instant;
    }
    // Once this layout matches, its result is final, even when it is none. No other layout could
    // match the same text, as only this one takes full weekday names.
    if (const std::optional<DateFields> fields = readRFC850Date(text)) {
        return resolveTwoDigitYear(*fields, reference);
    }
    return instantOf(readAsctimeDate(text));
}

} // namespace orrisweave
