#pragma once

namespace orrisweave {

// Seconds from 1970-01-01T00:00:00Z to the start of the given proleptic Gregorian day.
double secondsSince1970AtStartOfDay(int year, int month, int day);

} // namespace orrisweave
