/*
 * Fits reading locations to a snapshot and converts them to and from their keyed form. Both
 * repaired overloads run the same template, which first settles whether the location belongs to
 * the view at all, then follows its path link by link, and looks at the selection only when the
 * whole path held. Decoding checks the form alone, so whether a decoded location still fits its
 * Channel is known only after repair.
 */
#include "core/reading/navigation_location.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Encoding and decoding share these keys. They are part of the stored form, so changing one would
// make selections written earlier unreadable.
const QString kPlacementKey = u"placement"_s;
const QString kRecordKey = u"record"_s;
const QString kPayloadKey = u"_0"_s;

// A step of a path counts as valid when some placement of the parent opens the child; which
// placement it was is not recorded in the path.
bool opensCollection(const ChannelCollection& parent, const QUuid& childID) {
    return std::any_of(parent.placements.begin(), parent.placements.end(),
                       [&](const ChannelPlacement& placement) {
                           const ChannelCollectionPlacement* opened = placement.asCollection();
                           return opened != nullptr && opened->collectionID == childID;
                       });
}

// The selection that still names an item of `current`, if any.
std::optional<ChannelNavigationSelection>
matchedSelection(const ChannelCollection& current, const ChannelNavigationSelection& selection) {
    const std::vector<ChannelPlacement>& placements = current.placements;
    if (selection.kind() == ChannelNavigationSelection::Kind::placement) {
        const bool present =
            std::any_of(placements.begin(), placements.end(),
                        [&](const ChannelPlacement& p) { return p.id() == selection.id(); });
        return present ? std::optional(selection) : std::nullopt;
    }
    // Several placements may show the same record, and the first in collection order wins: with p1
    // and p2 both showing R, record(R) becomes placement(p1). Placements that hold no record are
    // passed over.
    const auto shown =
        std::find_if(placements.begin(), placements.end(), [&](const ChannelPlacement& p) {
            const ChannelRecordPlacement* placed = p.asRecord();
            return placed != nullptr && placed->recordID == selection.id();
        });
    if (shown == placements.end()) {
        return std::nullopt;
    }
    return ChannelNavigationSelection::placement(shown->id());
}

// Shared by both lookups (index or snapshot): they give the same first-match answers.
template <typename Lookup>
ChannelNavigationLocation repair(const Lookup& lookup, const ChannelSnapshot& snapshot,
                                 const ChannelView& view,
                                 const std::optional<ChannelNavigationLocation>& location) {
    const QUuid& channelID = snapshot.channel.id;
    // These views have no collection to stand in, so a path or selection from the given location
    // is discarded. For a map or unsupported view this holds even when it names a start
    // collection.
    if (view.kind == ChannelViewKind::map || view.kind == ChannelViewKind::unsupported ||
        !view.startCollectionID) {
        return {channelID, view.id, {}, std::nullopt};
    }
    const QUuid& start = *view.startCollectionID;
    ChannelNavigationLocation root{channelID, view.id, {start}, std::nullopt};
    // A location of another Channel or view, or one with a different start, is not salvaged in
    // part. The test for an empty path must come before front(), which has no defined result on an
    // empty vector.
    if (!location || location->channelID != channelID || location->viewID != view.id ||
        location->collectionPath.empty() || location->collectionPath.front() != start) {
        return root;
    }

    const std::vector<QUuid>& path = location->collectionPath;
    std::vector<QUuid> kept{start};
    kept.reserve(path.size());
    // Starts at 1 because the first element was already matched with the start collection. For {S,
    // A, B, C} where A no longer opens B, the result is {S, A}; C is not tried, even if A happens
    // to open it.
    for (std::size_t i = 1; i < path.size(); ++i) {
        const ChannelCollection* parent = lookup.collectionWithID(kept.back());
        if (parent == nullptr || !opensCollection(*parent, path[i])) {
            break;
        }
        kept.push_back(path[i]);
    }
    if (kept.size() != path.size()) {
        // The old selection named an item of the last collection in the longer path, so it has no
        // meaning in the shortened one.
        return {channelID, view.id, std::move(kept), std::nullopt};
    }

    std::optional<ChannelNavigationSelection> selection;
    // The loop looks up parents, not the last collection itself. When the snapshot lacks that one,
    // the path is kept and the selection becomes none.
    const ChannelCollection* current = lookup.collectionWithID(path.back());
    if (current != nullptr && location->selection) {
        selection = matchedSelection(*current, *location->selection);
    }
    return {channelID, view.id, path, selection};
}

} // namespace

KeyedValue ChannelNavigationSelection::encode() const {
    const QString& caseName = kind_ == Kind::placement ? kPlacementKey : kRecordKey;
    return KeyedValue::dictionary(
        {{caseName, KeyedValue::dictionary({{kPayloadKey, keyedUUID(id_)}})}});
}

ChannelNavigationSelection ChannelNavigationSelection::decode(const KeyedReader& reader) {
    const bool hasPlacement = reader.contains(kPlacementKey);
    const bool hasRecord = reader.contains(kRecordKey);
    // Keys other than the two case names are ignored, as the keyed decoder of enums does.
    if (hasPlacement == hasRecord) {
        // Equal flags cover both bad forms, neither key and both keys. Past this check exactly one
        // is present, which is why the last return can read the record key untested.
        reader.fail(KeyedDecodingError::Kind::typeMismatch,
                    u"Invalid number of keys found, expected one."_s);
    }
    if (hasPlacement) {
        return placement(reader.required(kPlacementKey).uuid(kPayloadKey));
    }
    return record(reader.required(kRecordKey).uuid(kPayloadKey));
}

ChannelNavigationLocation
ChannelNavigationLocation::channelLocation(const ChannelSnapshot& snapshot) {
    return {snapshot.channel.id, std::nullopt, {}, std::nullopt};
}

ChannelNavigationLocation
ChannelNavigationLocation::repaired(const ChannelSnapshotIndex& snapshot, const ChannelView& view,
                                    const std::optional<ChannelNavigationLocation>& location) {
    // Ids and collections both come from the index's own snapshot, so the two cannot be mixed from
    // different content.
    return repair(snapshot, snapshot.snapshot(), view, location);
}

ChannelNavigationLocation
ChannelNavigationLocation::repaired(const ChannelSnapshot& snapshot, const ChannelView& view,
                                    const std::optional<ChannelNavigationLocation>& location) {
    return repair(snapshot, snapshot, view, location);
}

std::optional<QUuid> ChannelNavigationLocation::selectedPlacementID() const {
    if (selection && selection->kind() == ChannelNavigationSelection::Kind::placement) {
        return selection->id();
    }
    return std::nullopt;
}

KeyedValue ChannelNavigationLocation::encode() const {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"channelID"_s, keyedUUID(channelID));
    setIfPresent(value, u"viewID"_s, viewID, keyedUUID);
    // Written even when empty, as for a Channel-level location, because decode requires this key
    // while it treats the view and the selection as optional.
    value.set(u"collectionPath"_s, keyedUUIDArray(collectionPath));
    setIfPresent(value, u"selection"_s, selection,
                 [](const ChannelNavigationSelection& s) { return s.encode(); });
    return value;
}

ChannelNavigationLocation ChannelNavigationLocation::decode(const KeyedReader& reader) {
    ChannelNavigationLocation location;
    location.channelID = reader.uuid(u"channelID");
    location.viewID = reader.optionalUUID(u"viewID");
    location.collectionPath = reader.required(u"collectionPath").uuidArray();
    if (const std::optional<KeyedReader> selection = reader.optional(u"selection")) {
        location.selection = ChannelNavigationSelection::decode(*selection);
    }
    return location;
}

} // namespace orrisweave
