#pragma once

#include "core/model/channel_snapshot.h"
#include "core/reading/map_presentation.h"

#include <QString>
#include <QUuid>
#include <map>
#include <vector>

namespace orrisweave {

class ChannelContractCheckContext;

// Resolves Map views and is at the same time their contract check: the manifest validator runs
// these operations, so a view the validator accepted always resolves. Every failure is
// ChannelContractError::invalidManifest with a fixed sentence; the first failure ends the
// operation. Pure; any thread may call.
class ChannelMapResolver final {
public:
    ChannelMapResolver() = delete;

    // Pin member ("title", …, "placeIdentifier") to the key of the record field that carries it
    // ("placeIdentifier" is carried by "placeId"). Built once, on first use from any thread.
    static const std::map<QString, QString>& pinFieldKeys();

    // Passes only the exact Map Pin schema: key "map-pin", the ten pin fields with their kinds
    // and required flags and no configuration, title and subtitle roles, no other role.
    static void checkMapPinSchema(const ChannelObjectType& objectType);

    // A pin from a Map Pin record's values; does not check the record's schema.
    static ChannelMapPin resolvePin(const ChannelRecord& record, const QUuid& placementID);

    // The whole Map view: its settings, its start collection, and one pin per placement. Each
    // record and object type is checked once; placements of one record share its pin's texts.
    static ChannelMapPresentation resolvePresentation(const ChannelSnapshot& snapshot,
                                                      const ChannelView& view);

    // The check the manifest validator runs on every Map view: the rules of resolvePresentation
    // with the same failures in the same order, without building the presentation. What an
    // earlier view of the snapshot established (a collection, a schema, a pin) is not checked
    // again.
    static void checkPresentation(ChannelContractCheckContext& context, const ChannelView& view);

    // The smallest region around the pins, across the date line when that is smaller; each delta
    // at least 0.01 degrees; the world region when there are no pins. No margin is added.
    static ChannelMapRegion fittingRegion(const std::vector<ChannelMapPin>& pins);
};

} // namespace orrisweave
