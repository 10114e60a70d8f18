#pragma once

#include "core/model/channel_placement.h"
#include "core/model/channel_url.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace orrisweave {

class CanonicalJSONWriter;

// A named, ordered list of placements.
struct ChannelCollection {
    QUuid id;
    QString slug;
    QString name;
    std::optional<QString> summary;
    std::optional<ChannelURL> imageURL;
    std::vector<ChannelPlacement> placements;

    // "id", "slug", "name", then "summary" and "imageURL" when present, then "placements".
    void encode(CanonicalJSONWriter& writer) const;

    friend bool operator==(const ChannelCollection& a, const ChannelCollection& b);
};

} // namespace orrisweave
