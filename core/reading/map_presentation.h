#pragma once

#include "core/model/map_configuration.h"
#include "core/reading/map_pin.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace orrisweave {

// What a Map view shows.
struct ChannelMapPresentation {
    QUuid channelID;
    QUuid viewID;
    QString name;
    // One per placement of the start collection, in placement order.
    std::vector<ChannelMapPin> pins;
    // From the view's settings.
    std::optional<ChannelMapRegion> openingView;

    // The opening view when the publisher set one, else the region that fits the pins.
    ChannelMapRegion initialRegion() const;

    friend bool operator==(const ChannelMapPresentation& a, const ChannelMapPresentation& b);
};

// The reader's state of one Map view, kept by the Map interface per Channel and view.
struct ChannelMapReaderState {
    // The region the reader last looked at.
    std::optional<ChannelMapRegion> camera;
    // The `id` of the selected pin.
    std::optional<QUuid> selection;
    // The pin panel shows the selected pin instead of the list.
    bool showingDetail = false;
    // Scroll offset of the pin list, in points.
    double listOffset = 0;

    // The camera when it is a valid region, else the presentation's initial region.
    ChannelMapRegion region(const ChannelMapPresentation& presentation) const;

    // Mutating, despite the name: drops a selection (and the detail) whose pin the presentation
    // no longer has. The camera and the list offset are never touched.
    void reconciled(const ChannelMapPresentation& presentation);

    friend bool operator==(const ChannelMapReaderState&, const ChannelMapReaderState&) = default;
};

} // namespace orrisweave
