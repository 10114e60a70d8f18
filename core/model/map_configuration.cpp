/*
 * Judges whether a map area has finite numbers within its degree limits, and writes an area as a
 * JSON object without making that range check first.
 */
#include "core/model/map_configuration.h"

#include "core/model/canonical_json_writer.h"

#include <cmath>

namespace orrisweave {

bool ChannelMapRegion::isValid(double latitude, double longitude, double latitudeDelta,
                               double longitudeDelta) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(latitudeDelta) ||
        !std::isfinite(longitudeDelta)) {
        return false;
    }
    // Each number is judged alone: a centre at latitude 90 with a latitudeDelta of 180 passes. An
    // extent of 0 fails.
    return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180 && latitudeDelta > 0 &&
           latitudeDelta <= 180 && longitudeDelta > 0 && longitudeDelta <= 360;
}

void ChannelMapRegion::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    writer.key(u"latitude");
    writer.number(latitude);
    writer.key(u"longitude");
    writer.number(longitude);
    writer.key(u"latitudeDelta");
    writer.number(latitudeDelta);
    writer.key(u"longitudeDelta");
    writer.number(longitudeDelta);
    writer.endObject();
}

} // namespace orrisweave
