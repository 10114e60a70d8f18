#pragma once

#include "core/model/channel_url.h"

#include <QHashFunctions>
#include <QSettings>
#include <QString>
#include <optional>

namespace orrisweave {

// One square raster tile of the Web Mercator plane: at zoom z the world is 2^z by 2^z tiles,
// x growing east from the date line and y south from the northern edge.
struct MapTileKey {
    int zoom = 0;
    int x = 0;
    int y = 0;

    friend bool operator==(const MapTileKey&, const MapTileKey&) = default;
};

inline size_t qHash(const MapTileKey& key, size_t seed = 0) noexcept {
    return qHashMulti(seed, key.zoom, key.x, key.y);
}

// Where the map's background tiles come from: an HTTPS address with the placeholders "{z}",
// "{x}" and "{y}" in its path or query (for example "https://tiles.example.org/{z}/{x}/{y}.png"),
// the attribution line the tile provider asks to be shown, and the deepest zoom it serves.
class MapTileSource final {
public:
    // Settings keys. An empty or absent address means no tiles: the map draws its own plain
    // background and needs no network.
    static constexpr const char* addressKey = "map/tileAddress";
    static constexpr const char* attributionKey = "map/tileAttribution";
    static constexpr const char* maximumZoomKey = "map/tileMaximumZoom";
    static constexpr int defaultMaximumZoom = 19;

    // None when the address is empty, lacks one of the placeholders, has one in its scheme or
    // host, or is not an HTTPS address the reader would fetch (no user, password or fragment).
    static std::optional<MapTileSource> make(const QString& addressTemplate, QString attribution,
                                             int maximumZoom = defaultMaximumZoom);
    // The source the settings name; none when they name none or an unusable one.
    static std::optional<MapTileSource> fromSettings(const QSettings& settings);

    const QString& addressTemplate() const { return addressTemplate_; }
    const QString& attribution() const { return attribution_; }
    int maximumZoom() const { return maximumZoom_; }

    // The address of one tile: the placeholders replaced by decimal numbers.
    ChannelURL tileURL(const MapTileKey& key) const;

    friend bool operator==(const MapTileSource&, const MapTileSource&) = default;

private:
    MapTileSource(QString addressTemplate, QString attribution, int maximumZoom);

    QString addressTemplate_;
    QString attribution_;
    int maximumZoom_ = defaultMaximumZoom;
};

} // namespace orrisweave
