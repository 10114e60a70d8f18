/*
 * Picks the region a Map view is shown at, preferring a valid camera, then the opening view, then
 * a fit around the pins, and clears selections that no longer match a pin.
 */
#include "core/reading/map_presentation.h"

#include "core/model/canonical_text.h"
#include "core/reading/map_resolver.h"

#include <algorithm>

namespace orrisweave {

ChannelMapRegion ChannelMapPresentation::initialRegion() const {
    return openingView ? *openingView : ChannelMapResolver::fittingRegion(pins);
}

// Pins are compared in sequence, so the same pins in another order make a different presentation.
bool operator==(const ChannelMapPresentation& a, const ChannelMapPresentation& b) {
    return a.channelID == b.channelID && a.viewID == b.viewID && canonicallyEqual(a.name, b.name) &&
           a.pins == b.pins && a.openingView == b.openingView;
}

ChannelMapRegion ChannelMapReaderState::region(const ChannelMapPresentation& presentation) const {
    if (camera && camera->isValid()) {
        return *camera;
    }
    return presentation.initialRegion();
}

void ChannelMapReaderState::reconciled(const ChannelMapPresentation& presentation) {
    if (!selection) {
        return;
    }
    // Pin ids are placement ids, so a selection is lost with its placement even if the record is
    // still placed elsewhere.
    const bool pinExists =
        std::any_of(presentation.pins.begin(), presentation.pins.end(),
                    [this](const ChannelMapPin& pin) { return pin.id == *selection; });
    if (!pinExists) {
        selection.reset();
        showingDetail = false;
    }
}

} // namespace orrisweave
