/*
 * Defines when two map pins count as equal, comparing identifiers and coordinates exactly and
 * texts by canonical equivalence.
 */
#include "core/reading/map_pin.h"

#include "core/model/canonical_text.h"
#include "core/model/model_value_support.h"

namespace orrisweave {

bool operator==(const ChannelMapPin& a, const ChannelMapPin& b) {
    using model_support::textsEqual;
    // Canonical equivalence does not fold case, so "#FF0000" and "#ff0000" make pins unequal
    // although they name one colour.
    return a.id == b.id && a.recordID == b.recordID && a.objectTypeID == b.objectTypeID &&
           a.objectTypeVersion == b.objectTypeVersion && canonicallyEqual(a.title, b.title) &&
           textsEqual(a.subtitle, b.subtitle) && textsEqual(a.description, b.description) &&
           textsEqual(a.address, b.address) && textsEqual(a.placeIdentifier, b.placeIdentifier) &&
           a.latitude == b.latitude && a.longitude == b.longitude &&
           canonicallyEqual(a.color, b.color) && textsEqual(a.glyph, b.glyph) &&
           canonicallyEqual(a.glyphColor, b.glyphColor);
}

} // namespace orrisweave
