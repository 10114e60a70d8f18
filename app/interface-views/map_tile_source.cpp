/*
 * Turns an address template into a checked tile source, and later turns that source into one
 * address per tile. The template is vetted once: make fills it with zeros and passes the result
 * through the URL parser and the policy. That is why tileURL can fill in real numbers and use the
 * parse result directly. The settings path ends in the same make, so both ways in apply the same
 * checks.
 */
#include "app/interface-views/map_tile_source.h"

#include "core/model/contract_error.h"
#include "core/model/url_policy.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Keeps 2^zoom well inside an int: at 22 a row has 4,194,304 tiles.
constexpr int deepestZoom = 22;

QString filledTemplate(const QString& addressTemplate, const MapTileKey& key) {
    QString text = addressTemplate;
    text.replace(u"{z}"_s, QString::number(key.zoom));
    text.replace(u"{x}"_s, QString::number(key.x));
    text.replace(u"{y}"_s, QString::number(key.y));
    return text;
}

// The placeholders may only vary the path and query: every tile comes from the one host.
bool placeholdersAfterAuthority(const QString& addressTemplate) {
    const qsizetype schemeEnd = addressTemplate.indexOf(u"://"_s);
    if (schemeEnd < 0) {
        return false;
    }
    const qsizetype pathStart = addressTemplate.indexOf(u'/', schemeEnd + 3);
    const qsizetype firstBrace = addressTemplate.indexOf(u'{');
    return pathStart >= 0 && firstBrace > pathStart;
}

} // namespace

MapTileSource::MapTileSource(QString addressTemplate, QString attribution, int maximumZoom)
    : addressTemplate_(std::move(addressTemplate)), attribution_(std::move(attribution)),
      maximumZoom_(maximumZoom) {}

std::optional<MapTileSource> MapTileSource::make(const QString& addressTemplate,
                                                 QString attribution, int maximumZoom) {
    for (const QString& placeholder : {u"{z}"_s, u"{x}"_s, u"{y}"_s}) {
        if (!addressTemplate.contains(placeholder)) {
            return std::nullopt;
        }
    }
    if (!placeholdersAfterAuthority(addressTemplate)) {
        return std::nullopt;
    }
    // Any other brace is left over after filling in, and no address has one.
    const std::optional<ChannelURL> sample = ChannelURL::parse(filledTemplate(addressTemplate, {}));
    if (!sample) {
        return std::nullopt;
    }
    // The policy reports a refusal by throwing; callers of make see it as none, like the other
    // failures.
    try {
        ChannelURLPolicy::validate(*sample);
    } catch (const ChannelContractError&) {
        return std::nullopt;
    }
    // A zoom out of range does not reject the source: 30 becomes 22 and -1 becomes 0.
    return MapTileSource(addressTemplate, std::move(attribution),
                         std::clamp(maximumZoom, 0, deepestZoom));
}

std::optional<MapTileSource> MapTileSource::fromSettings(const QSettings& settings) {
    const QString address = settings.value(QLatin1StringView(addressKey)).toString().trimmed();
    if (address.isEmpty()) {
        return std::nullopt;
    }
    // Tells a stored 0 from a value that is absent or not a number, which takes the default.
    bool zoomRead = false;
    const int maximumZoom = settings.value(QLatin1StringView(maximumZoomKey)).toInt(&zoomRead);
    return make(address, settings.value(QLatin1StringView(attributionKey)).toString(),
                zoomRead ? maximumZoom : defaultMaximumZoom);
}

ChannelURL MapTileSource::tileURL(const MapTileKey& key) const {
    // Numbers in the path or query of an address that parsed with zeros still parse.
    return *ChannelURL::parse(filledTemplate(addressTemplate_, key));
}

} // namespace orrisweave
