/*
 * Turns date-time text into an Instant in a single pass from left to right. A cursor over the text
 * takes one piece at a time, and each piece is read only when the one before it matched, so the
 * first mismatch empties everything after it and the parse returns nothing. The fields are then
 * joined into whole seconds since 1970 in UTC, and the fraction is added last.
 */
#include "core/model/rfc3339_timestamp.h"

#include <QByteArray>
#include <QDate>
#include <charconv>

namespace orrisweave {

namespace {

// The Julian day of 1970-01-01.
constexpr qint64 unixEpochJulianDay = 2440588;

// A failed read can leave the position part way through a number, so a caller has to give up
// rather than try another reading from there.
class Cursor {
public:
    explicit Cursor(QStringView text) : text_(text) {}

    bool atEnd() const { return i_ == text_.size(); }
    bool peek(char16_t c) const { return i_ < text_.size() && text_[i_] == c; }

    bool take(char16_t c) {
        if (!peek(c)) {
            return false;
        }
        ++i_;
        return true;
    }

    bool isDigit() const { return i_ < text_.size() && text_[i_] >= u'0' && text_[i_] <= u'9'; }

    // Exactly `count` ASCII digits as a number no greater than `maximum`.
    std::optional<int> number(int count, int maximum) {
        int value = 0;
        for (int n = 0; n < count; ++n) {
            if (!isDigit()) {
                return std::nullopt;
            }
            value = value * 10 + (text_[i_++].unicode() - u'0');
        }
        return value <= maximum ? std::optional<int>(value) : std::nullopt;
    }

    // "." and one or more digits, as the fraction of a second they write.
    std::optional<double> fraction() {
        if (!take(u'.') || !isDigit()) {
            return std::nullopt;
        }
        QByteArray digits("0.");
        while (isDigit()) {
            digits.append(static_cast<char>(text_[i_++].unicode()));
        }
        double value = 0;
        // The digits follow "0.", so "25" reads as 0.25. A fraction too small for a double leaves
        // `value` at the 0 it started with.
        std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
        return value;
    }

private:
    QStringView text_;
    qsizetype i_ = 0;
};

// Seconds east of UTC, or nothing when the zone is malformed.
std::optional<int> zoneOffset(Cursor& cursor) {
    if (cursor.take(u'Z')) {
        return 0;
    }
    int sign = 1;
    if (cursor.take(u'-')) {
        sign = -1;
    } else if (!cursor.take(u'+')) {
        return std::nullopt;
    }
    const auto hours = cursor.number(2, 23);
    if (!hours || !cursor.take(u':')) {
        return std::nullopt;
    }
    const auto minutes = cursor.number(2, 59);
    if (!minutes) {
        return std::nullopt;
    }
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    return sign * (*hours * 3600 + *minutes * 60);
}

} // namespace

std::optional<Instant> parseRFC3339Timestamp(QStringView text) {
    Cursor cursor(text);
    const auto year = cursor.number(4, 9999);
    const bool dateDashes = year && cursor.take(u'-');
    const auto month = dateDashes ? cursor.number(2, 12) : std::nullopt;
    const auto day = month && cursor.take(u'-') ? cursor.number(2, 31) : std::nullopt;
    if (!day || !cursor.take(u'T')) {
        return std::nullopt;
    }
    const QDate date(*year, *month, *day);
    // The limit of 31 let "2023-02-29" through; the calendar refuses it here.
    if (!date.isValid() || *year == 0) {
        return std::nullopt;
    }
    const auto hour = cursor.number(2, 23);
    const auto minute = hour && cursor.take(u':') ? cursor.number(2, 59) : std::nullopt;
    const auto second = minute && cursor.take(u':') ? cursor.number(2, 59) : std::nullopt;
    if (!second) {
        return std::nullopt;
    }
    double fraction = 0;
    if (cursor.peek(u'.')) {
        const auto read = cursor.fraction();
        if (!read) {
            return std::nullopt;
        }
        fraction = *read;
    }
    const auto offset = zoneOffset(cursor);
    if (!offset || !cursor.atEnd()) {
        return std::nullopt;
    }
    const qint64 days = date.toJulianDay() - unixEpochJulianDay;
    // The offset is subtracted because local time east of UTC runs ahead:
    // 1970-01-01T01:00:00+01:00 gives 0 + 3600 - 3600 = 0.
    const qint64 seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
    return Instant::fromSecondsSince1970(static_cast<double>(seconds) + fraction);
}

} // namespace orrisweave
