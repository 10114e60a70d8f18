#pragma once

#include <cstdint>

namespace orrisweave {

// Counts of the steps whose number decides how long checking a manifest takes. The checks add to
// the counters of the thread they run on, so that tests can show that the work grows in step with
// the manifest and no faster; nothing in the program reads them.
struct ManifestCheckCounters {
    // Placements, or records placed in a collection, that an interface contract check went over.
    std::uint64_t placementVisits = 0;
    // Records read into an event, a post, a pin or the values of a download row.
    std::uint64_t recordResolutions = 0;
    // Fields of an object type held against an interface's schema contract.
    std::uint64_t schemaFieldComparisons = 0;
    // Choice options normalised, and choice values looked up among them.
    std::uint64_t optionComparisons = 0;
    // Addresses parsed, and their UTF-16 code units.
    std::uint64_t addressParses = 0;
    std::uint64_t addressUnitsParsed = 0;
    // Time-zone identifiers looked up among the system's zones and zone files.
    std::uint64_t zoneLookups = 0;
};

// The calling thread's counters.
inline ManifestCheckCounters& manifestCheckCounters() {
    thread_local ManifestCheckCounters counters;
    return counters;
}

} // namespace orrisweave
