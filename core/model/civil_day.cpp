#include "core/model/civil_day.h"

#include <cstdint>

namespace orrisweave {

double secondsSince1970AtStartOfDay(int year, int month, int day) {
    // Days from the civil date (proleptic Gregorian), counted in 400-year eras from March 1st so
    // that the leap day falls at the end of each counted year.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return static_cast<double>(days) * 86400.0;
}

} // namespace orrisweave
