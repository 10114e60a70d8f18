#include "core/reading/event_instant.h"

#include "core/model/event_date.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace orrisweave {

namespace {

constexpr std::int32_t nanosecondsPerSecond = 1'000'000'000;
// 2^63: the first double outside the signed 64-bit range.
constexpr double secondsLimit = 9223372036854775808.0;

bool isASCIIDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The number written by the ASCII digits of `text`, or -1 when any character is not one.
std::int64_t digitsValue(QStringView text) {
    if (text.isEmpty()) {
        return -1;
    }
    std::int64_t value = 0;
    for (QChar c : text) {
        if (!isASCIIDigit(c)) {
            return -1;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The fraction digits between "." and "Z", padded to nanoseconds; 0 without a fraction, -1 when
// the text after the seconds is not one of the accepted forms.
std::int32_t fractionNanoseconds(QStringView tail) {
    if (tail == u"Z") {
        return 0;
    }
    if (tail.size() < 3 || tail.size() > 11 || tail.front() != u'.' || tail.back() != u'Z') {
        return -1;
    }
    const QStringView digits = tail.sliced(1, tail.size() - 2);
    std::int64_t value = digitsValue(digits);
    if (value < 0) {
        return -1;
    }
    for (qsizetype padding = digits.size(); padding < 9; ++padding) {
        value *= 10;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<ChannelEventInstant> ChannelEventInstant::parse(QStringView text) {
    if (text.size() < 20 || text[10] != u'T' || text[13] != u':' || text[16] != u':') {
        return std::nullopt;
    }
    const std::optional<ChannelEventDate> day = ChannelEventDate::parse(text.first(10));
    const std::int64_t hour = digitsValue(text.sliced(11, 2));
    const std::int64_t minute = digitsValue(text.sliced(14, 2));
    const std::int64_t second = digitsValue(text.sliced(17, 2));
    const std::int32_t nanoseconds = fractionNanoseconds(text.sliced(19));
    if (!day || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        nanoseconds < 0) {
        return std::nullopt;
    }
    const auto seconds = static_cast<std::int64_t>(day->utcMidnight().secondsSince1970) +
                         hour * 3600 + minute * 60 + second;
    const Instant date = Instant::fromSecondsSince1970(
        static_cast<double>(seconds) + static_cast<double>(nanoseconds) / nanosecondsPerSecond);
    return ChannelEventInstant(seconds, nanoseconds, date);
}

std::optional<Instant> ChannelEventInstant::parseDate(QStringView text) {
    if (const std::optional<ChannelEventInstant> instant = parse(text)) {
        return instant->date();
    }
    return std::nullopt;
}

ChannelEventInstant::ChannelEventInstant(Instant moment) : date_(moment) {
    const double value = moment.secondsSince1970;
    if (std::isnan(value)) {
        return;
    }
    if (value >= secondsLimit) {
        seconds_ = std::numeric_limits<std::int64_t>::max();
        return;
    }
    if (value < -secondsLimit) {
        seconds_ = std::numeric_limits<std::int64_t>::min();
        return;
    }
    const double whole = std::floor(value);
    seconds_ = static_cast<std::int64_t>(whole);
    // Near the ends of the range doubles carry no fraction, so the carry below cannot overflow.
    const long long fraction = std::llround((value - whole) * nanosecondsPerSecond);
    if (fraction >= nanosecondsPerSecond) {
        ++seconds_;
        nanoseconds_ = 0;
    } else {
        nanoseconds_ = static_cast<std::int32_t>(fraction);
    }
}

std::ostream& operator<<(std::ostream& stream, const ChannelEventInstant& instant) {
    return stream << instant.seconds() << "s+" << instant.nanoseconds() << "ns";
}

} // namespace orrisweave
