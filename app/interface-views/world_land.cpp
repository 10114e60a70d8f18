/*
 * Decodes a compact binary outline of the world's land into rings of points on the map plane, and
 * thins those rings for coarser display. decode checks the header and then reads ring after ring
 * through a bounds-checked Reader, throwing std::runtime_error at the first thing that does not
 * fit. builtIn does this once for the bundled resource and falls back to an empty land with a
 * logged warning. simplified builds a new land from an existing one, dropping small rings and the
 * points that lie close to the line between their neighbours.
 */
#include "app/interface-views/world_land.h"

#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;

// Resources of a static library are registered by hand, once, before they are read.
static void initializeWorldResources() {
    // Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
    Q_INIT_RESOURCE(world);
}

namespace orrisweave {

namespace {

Q_LOGGING_CATEGORY(worldLandLog, "orrisweave.map.world")

constexpr char magic[] = {'O', 'W', 'L', 'D'};
constexpr std::uint8_t formatVersion = 1;
// Coordinates are stored as whole thousandths of a degree, so 52500 means 52.5 degrees.
constexpr double unitsPerDegree = 1000;
// Rings run at most half a world past the date line, and never past a pole.
constexpr std::int64_t longitudeLimit = 540 * 1000;
constexpr std::int64_t latitudeLimit = 90 * 1000;

// A cursor over the bytes. Every read goes through byte(), which checks the end first, so the
// offset never passes the size and remaining() cannot wrap round. The text passed to the read
// methods names the item for the error message.
class Reader final {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return std::size_t(bytes_.size()) - offset_; }
    std::size_t offset() const { return offset_; }

    std::uint8_t byte(const char* what) {
        if (remaining() == 0) {
            fail(std::string("the bytes end before ") + what);
        }
        return std::uint8_t(bytes_[qsizetype(offset_++)]);
    }

    // Seven bits per byte, lowest first, with the top bit set on all but the last: 0xAC 0x02 gives
    // 44 + (2 << 7) = 300.
    std::uint32_t varint(const char* what) {
        std::uint64_t value = 0;
        // The shifts are 0, 7, 14, 21 and 28, so five bytes at most. They carry up to 35 bits,
        // which is why the value is also checked against 32; both cases end in the failure below.
        for (int shift = 0; shift < 35; shift += 7) {
            const std::uint8_t next = byte(what);
            value |= std::uint64_t(next & 0x7F) << shift;
            if ((next & 0x80) == 0) {
                if (value > std::numeric_limits<std::uint32_t>::max()) {
                    break;
                }
                return std::uint32_t(value);
            }
        }
        fail(std::string(what) + " is longer than 32 bits");
    }

    std::int64_t signedVarint(const char* what) {
        const std::uint32_t coded = varint(what);
        // Signs are folded into the lowest bit, so small steps either way stay short: 0, 1, 2, 3,
        // 4 mean 0, -1, 1, -2, 2. Widening before the negation keeps the lowest value,
        // -2147483648, in range.
        return (coded & 1) != 0 ? -std::int64_t(coded >> 1) - 1 : std::int64_t(coded >> 1);
    }

    // Being noreturn lets varint end in this call without returning a value.
    [[noreturn]] void fail(const std::string& problem) const {
        throw std::runtime_error("world land data: " + problem + " (at byte " +
                                 std::to_string(offset_) + ")");
    }

private:
    QByteArrayView bytes_;
    std::size_t offset_ = 0;
};

MapPoint planePoint(std::int64_t longitude, std::int64_t latitude) {
    // Not wrapped: a ring that crosses the date line stays in one piece.
    const double x = (double(longitude) / unitsPerDegree + 180.0) / 360.0 * mapWorldSize;
    const double degrees = double(latitude) / unitsPerDegree;
    // Exactly on the plane's edges past its latitude limit, where rings close round a pole.
    if (degrees >= mapMaximumLatitude) {
        return {x, 0};
    }
    if (degrees <= -mapMaximumLatitude) {
        return {x, mapWorldSize};
    }
    // Only y is taken from the projection, so the longitude passed in does not matter.
    return {x, mapPointForCoordinate({degrees, 0}).y};
}

WorldLandRing readRing(Reader& reader, std::size_t number) {
    const std::uint32_t count = reader.varint("a ring's point count");
    // Every point takes at least two bytes.
    if (count < 3 || count > reader.remaining() / 2) {
        reader.fail("ring " + std::to_string(number) + " claims " + std::to_string(count) +
                    " points");
    }
    WorldLandRing ring;
    ring.points.reserve(count);
    std::int64_t longitude = 0;
    std::int64_t latitude = 0;
    double west = std::numeric_limits<double>::max();
    double north = west;
    double east = std::numeric_limits<double>::lowest();
    double south = east;
    for (std::uint32_t index = 0; index < count; ++index) {
        // Each point is stored as the difference from the one before, the first one from 0, 0.
        // Stored steps of 10000 and then -500 give longitudes 10 and 9.5 degrees.
        longitude += reader.signedVarint("a longitude");
        latitude += reader.signedVarint("a latitude");
        // Checked after every step, so the running sums stay small and cannot overflow.
        if (std::abs(longitude) > longitudeLimit || std::abs(latitude) > latitudeLimit) {
            reader.fail("point " + std::to_string(index) + " of ring " + std::to_string(number) +
                        " is off the globe");
        }
        const MapPoint point = planePoint(longitude, latitude);
        west = std::min(west, point.x);
        east = std::max(east, point.x);
        north = std::min(north, point.y);
        south = std::max(south, point.y);
        ring.points.push_back(point);
    }
    // At least three points were read, so the starting extremes have all been replaced by real
    // values.
    ring.bounds = MapRect{west, north, east - west, south - north};
    return ring;
}

double distanceToSegment(const MapPoint& point, const MapPoint& from, const MapPoint& to) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    // This is the squared length, which is what the projection below divides by.
    const double length = dx * dx + dy * dy;
    double t = 0;
    // When both ends coincide t stays 0 and the result is the distance to that point, without
    // dividing by zero.
    if (length > 0) {
        // Clamping keeps the nearest point on the segment. From (0,0) to (10,0), the point (13,4)
        // gives 1.3, clamped to 1, and so a distance of 5.
        t = std::clamp(((point.x - from.x) * dx + (point.y - from.y) * dy) / length, 0.0, 1.0);
    }
    return std::hypot(point.x - (from.x + t * dx), point.y - (from.y + t * dy));
}

// Marks in `keep` the points between the anchors `first` and `last` (indices into the ring,
// `last` possibly past its end, taken round) that stray more than `tolerance` from the line.
void markStrayPoints(const std::vector<MapPoint>& points, std::size_t first, std::size_t last,
                     double tolerance, std::vector<bool>& keep) {
    // Splits spans with an explicit stack instead of recursion, so a long coastline cannot exhaust
    // the call stack. In a ring of 8, the span from 6 to 10 visits the points 7, 0 and 1.
    const std::size_t count = points.size();
    std::vector<std::pair<std::size_t, std::size_t>> spans{{first, last}};
    while (!spans.empty()) {
        const auto [from, to] = spans.back();
        spans.pop_back();
        // Starting at the tolerance means that only a point strictly farther away is chosen.
        double farthest = tolerance;
        std::size_t chosen = 0;
        for (std::size_t index = from + 1; index < to; ++index) {
            const double distance =
                distanceToSegment(points[index % count], points[from % count], points[to % count]);
            if (distance > farthest) {
                farthest = distance;
                chosen = index;
            }
        }
        // Zero can stand for "none", because the indices tried start at from + 1. The farthest
        // point is kept and both halves are examined again against their own, shorter lines.
        if (chosen != 0) {
            keep[chosen % count] = true;
            spans.push_back({from, chosen});
            spans.push_back({chosen, to});
        }
    }
}

std::optional<WorldLandRing> simplifiedRing(const WorldLandRing& ring, double tolerance) {
    // A ring smaller than the tolerance in both directions is dropped whole; a long, thin one goes
    // on.
    if (ring.bounds.width < tolerance && ring.bounds.height < tolerance) {
        return std::nullopt;
    }
    const std::size_t count = ring.points.size();
    // The ends of the steps that are not coast are kept, so that those steps stay as they are.
    std::vector<bool> keep(count, false);
    std::vector<std::size_t> anchors;
    for (std::size_t index = 0; index < count; ++index) {
        // Looks at the step on either side of the point, with the one before point 0 being the
        // last of the ring.
        if (!ring.isCoast(index) || !ring.isCoast(index == 0 ? count - 1 : index - 1)) {
            keep[index] = true;
            anchors.push_back(index);
        }
    }
    // A single step that is not coast already gives two anchors, so this is a ring of coast alone.
    // Two opposite points are fixed instead, since the thinning needs a line to measure from.
    if (anchors.size() < 2) {
        keep[0] = keep[count / 2] = true;
        anchors = {0, count / 2};
    }
    for (std::size_t at = 0; at < anchors.size(); ++at) {
        const std::size_t from = anchors[at];
        // The last span runs past the end back to the first anchor: with anchors 0 and 4 in a ring
        // of 8, the spans are 0 to 4 and 4 to 8.
        const std::size_t to = at + 1 < anchors.size() ? anchors[at + 1] : anchors[0] + count;
        markStrayPoints(ring.points, from, to, tolerance, keep);
    }
    WorldLandRing kept;
    for (std::size_t index = 0; index < count; ++index) {
        if (keep[index]) {
            kept.points.push_back(ring.points[index]);
        }
    }
    // Fewer than three points enclose no area.
    if (kept.points.size() < 3) {
        return std::nullopt;
    }
    // The original bounds are carried over. They still contain every kept point, though they may
    // be slightly larger than needed.
    kept.bounds = ring.bounds;
    return kept;
}

} // namespace

WorldLand WorldLand::decode(QByteArrayView bytes) {
    Reader reader(bytes);
    for (const char expected : magic) {
        if (char(reader.byte("the header")) != expected) {
            reader.fail("the header is not \"OWLD\"");
        }
    }
    if (const std::uint8_t version = reader.byte("the version"); version != formatVersion) {
        reader.fail("version " + std::to_string(version) + " is not known");
    }
    const std::uint32_t ringCount = reader.varint("the ring count");
    // Every ring takes at least seven bytes.
    if (ringCount > reader.remaining() / 7) {
        reader.fail("the ring count " + std::to_string(ringCount) + " is more than the bytes hold");
    }
    WorldLand land;
    land.rings_.reserve(ringCount);
    for (std::uint32_t number = 0; number < ringCount; ++number) {
        land.rings_.push_back(readRing(reader, number));
    }
    // Leftover bytes are an error too, as they mean that the ring count and the data disagree.
    if (reader.remaining() != 0) {
        reader.fail(std::to_string(reader.remaining()) + " bytes follow the last ring");
    }
    return land;
}

const WorldLand& WorldLand::builtIn() {
    // A function-local static is initialised once, even with several threads calling, so a failed
    // load is not tried again and the empty land stays for the life of the program.
    static const WorldLand world = [] {
        initializeWorldResources();
        QFile file(u":/world/world-land.bin"_s);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(worldLandLog) << "The built-in world is missing:" << file.errorString();
            return WorldLand();
        }
        try {
            // The view covers a temporary array, which is enough because decode copies everything
            // into its own points before returning.
            return decode(file.readAll());
        } catch (const std::runtime_error& error) {
            qCWarning(worldLandLog) << "The built-in world does not decode:" << error.what();
            return WorldLand();
        }
    }();
    return world;
}

WorldLand WorldLand::simplified(double tolerance) const {
    WorldLand simpler;
    for (const WorldLandRing& ring : rings_) {
        // Dropped rings leave no gap, so a ring's index here need not match its index in the
        // original.
        if (std::optional<WorldLandRing> kept = simplifiedRing(ring, tolerance)) {
            simpler.rings_.push_back(std::move(*kept));
        }
    }
    return simpler;
}

std::size_t WorldLand::pointCount() const {
    std::size_t count = 0;
    for (const WorldLandRing& ring : rings_) {
        count += ring.points.size();
    }
    return count;
}

} // namespace orrisweave
