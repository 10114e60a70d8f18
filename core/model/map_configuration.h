#pragma once

#include <optional>

namespace orrisweave {

class CanonicalJSONWriter;

// A visible map area in degrees: its centre and its north-south and east-west extents.
struct ChannelMapRegion {
    double latitude = 0;
    double longitude = 0;
    double latitudeDelta = 0;
    double longitudeDelta = 0;

    // The whole world as a map can show it (the poles cut off).
    static ChannelMapRegion world() { return {0, 0, 150, 360}; }

    // All four finite, |latitude| <= 90, |longitude| <= 180, 0 < latitudeDelta <= 180 and
    // 0 < longitudeDelta <= 360.
    static bool isValid(double latitude, double longitude, double latitudeDelta,
                        double longitudeDelta);
    bool isValid() const { return isValid(latitude, longitude, latitudeDelta, longitudeDelta); }

    // {"latitude","longitude","latitudeDelta","longitudeDelta"} as numbers. Throws
    // JSONEncodingError for a number that is not finite.
    void encode(CanonicalJSONWriter& writer) const;

    // Plain floating-point equality: a NaN member makes a region unequal even to itself.
    friend bool operator==(const ChannelMapRegion&, const ChannelMapRegion&) = default;
};

// The settings of a Map view.
struct ChannelMapConfiguration {
    // Where the map opens; absent means fit the pins.
    std::optional<ChannelMapRegion> openingView;

    friend bool operator==(const ChannelMapConfiguration&,
                           const ChannelMapConfiguration&) = default;
};

} // namespace orrisweave
