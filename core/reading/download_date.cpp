/*
 * Parses a strict date-time with a zone into an instant, in two stages. readFields moves a Reader
 * over the text from left to right and settles the form and the zone offset. parse then checks the
 * date and the time of day and turns them into seconds since 1970. A failure in either stage gives
 * an absent result.
 */
#include "core/reading/download_date.h"

#include <QDate>

namespace orrisweave {

namespace {

constexpr qint64 julianDayOf1970 = 2440588;
constexpr qsizetype maximumFractionDigits = 7;

// Reads the text left to right; every step fails once anything is out of place.
class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    // Takes exactly `digits` ASCII digits, so signs and other scripts' digits fail. The position
    // moves only on success, but `value` may already be overwritten on failure.
    bool number(qsizetype digits, int& value) {
        if (position_ + digits > text_.size()) {
            return false;
        }
        value = 0;
        for (qsizetype i = 0; i < digits; ++i) {
            const QChar c = text_[position_ + i];
            if (c < u'0' || c > u'9') {
                return false;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        position_ += digits;
        return true;
    }

    bool literal(char16_t expected) {
        if (position_ < text_.size() && text_[position_] == expected) {
            ++position_;
            return true;
        }
        return false;
    }

    std::optional<char16_t> peek() const {
        return position_ < text_.size() ? std::optional(text_[position_].unicode()) : std::nullopt;
    }

    // One to seven digits after a full stop, as a fraction of a second.
    bool fraction(double& seconds) {
        // Collects whole numbers and divides once, so rounding happens once: "25" becomes 25 / 100
        // = 0.25.
        qint64 numerator = 0;
        qint64 denominator = 1;
        qsizetype digits = 0;
        while (peek() && *peek() >= u'0' && *peek() <= u'9') {
            if (++digits > maximumFractionDigits) {
                return false;
            }
            numerator = numerator * 10 + (*peek() - u'0');
            denominator *= 10;
            ++position_;
        }
        seconds = static_cast<double>(numerator) / static_cast<double>(denominator);
        // Refuses a full stop with no digit after it.
        return digits > 0;
    }

    bool atEnd() const { return position_ == text_.size(); }

private:
    QStringView text_;
    qsizetype position_ = 0;
};

struct DateTimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double fraction = 0;
    int offsetSeconds = 0;
};

// The offset is local time minus UTC: "+05:30" gives 5 * 3600 + 30 * 60 = 19800, and "-05:30"
// gives -19800.
bool readZone(Reader& reader, int& offsetSeconds) {
    if (reader.literal(u'Z')) {
        offsetSeconds = 0;
        return true;
    }
    int sign = 1;
    if (reader.literal(u'-')) {
        sign = -1;
    } else if (!reader.literal(u'+')) {
        return false;
    }
    int hours = 0;
    int minutes = 0;
    if (!reader.number(2, hours) || !reader.literal(u':') || !reader.number(2, minutes) ||
        hours > 23 || minutes > 59) {
        return false;
    }
    offsetSeconds = sign * (hours * 3600 + minutes * 60);
    return true;
}

std::optional<DateTimeFields> readFields(QStringView text) {
    Reader reader(text);
    DateTimeFields f;
    const bool dateAndTime =
        reader.number(4, f.year) && reader.literal(u'-') && reader.number(2, f.month) &&
        reader.literal(u'-') && reader.number(2, f.day) && reader.literal(u'T') &&
        reader.number(2, f.hour) && reader.literal(u':') && reader.number(2, f.minute) &&
        reader.literal(u':') && reader.number(2, f.second);
    if (!dateAndTime) {
        return std::nullopt;
    }
    // Without a full stop the fraction stays 0; once one is read, digits must follow.
    if (reader.literal(u'.') && !reader.fraction(f.fraction)) {
        return std::nullopt;
    }
    if (!readZone(reader, f.offsetSeconds) || !reader.atEnd()) {
        return std::nullopt;
    }
    return f;
}

} // namespace

std::optional<Instant> ChannelDownloadDate::parse(QStringView text) {
    const std::optional<DateTimeFields> f = readFields(text);
    if (!f) {
        return std::nullopt;
    }
    const QDate date(f->year, f->month, f->day);
    // QDate knows month lengths and leap years, so 2023-02-29 fails here. A leap second, written
    // as 60, is refused too. Negative values cannot occur, since number reads no sign.
    if (!date.isValid() || f->hour > 23 || f->minute > 59 || f->second > 59) {
        return std::nullopt;
    }
    const qint64 days = date.toJulianDay() - julianDayOf1970;
    // Subtracting the offset gives UTC: 2024-05-01T12:30:00+05:30 is day 19844, so 1714521600 +
    // 45000 - 19800 = 1714546800, which is 07:00 UTC.
    const qint64 wholeSeconds =
        days * 86400 + f->hour * 3600 + f->minute * 60 + f->second - f->offsetSeconds;
    // The fraction always moves time forward, also before 1970: -1 whole second and 0.25 give
    // -0.75.
    return Instant::fromSecondsSince1970(static_cast<double>(wholeSeconds) + f->fraction);
}

} // namespace orrisweave
