/*
 * Compares two resolved events in one short-circuiting chain that starts with the record id, so
 * events of different records are told apart before any text is compared.
 */
#include "core/reading/event.h"

#include "core/model/canonical_text.h"
#include "core/model/model_value_support.h"

namespace orrisweave {

bool operator==(const ChannelEvent& a, const ChannelEvent& b) {
    using model_support::textsEqual;
    // The comparison is written out, not defaulted, so a member added to the struct counts only
    // once it is added here.
    return a.recordID == b.recordID && canonicallyEqual(a.name, b.name) &&
           a.schedule == b.schedule && a.timeZone == b.timeZone &&
           canonicallyEqual(a.timeZoneID, b.timeZoneID) && a.canceled == b.canceled &&
           textsEqual(a.description, b.description) && textsEqual(a.location, b.location) &&
           a.coverURL == b.coverURL && textsEqual(a.eventType, b.eventType) && a.url == b.url &&
           textsEqual(a.linkLabel, b.linkLabel) && textsEqual(a.recap, b.recap);
}

} // namespace orrisweave
