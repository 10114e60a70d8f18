/*
 * Turns Channel records and their sidebar state into keyed dictionaries and back, and finds unseen
 * views by comparing two fingerprint maps. Each decode looks up the keys its encode writes, so the
 * two must change together. One of the maps, interfaceContent, is not stored: a freshly decoded
 * Channel has nothing unseen until that map is filled.
 */
#include "core/library/installed_channel.h"

#include "core/library/stored_forms.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

KeyedValue ChannelSidebarState::encode() const {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"isExpanded"_s, KeyedValue::boolean(isExpanded));
    setIfPresent(value, u"lastUsedViewID"_s, lastUsedViewID, keyedUUID);
    return value;
}

ChannelSidebarState ChannelSidebarState::decode(const KeyedReader& reader) {
    return {reader.required(u"isExpanded").boolean(), reader.optionalUUID(u"lastUsedViewID")};
}

bool InstalledChannel::viewHasUnviewedContent(const QUuid& viewID) const {
    const auto current = interfaceContent.find(viewID);
    if (current == interfaceContent.end()) {
        return false;
    }
    // Handles an absent map before the dereference below; an empty map gives the same answer.
    if (!viewedInterfaceContent) {
        return true;
    }
    const auto seen = viewedInterfaceContent->find(viewID);
    // With current {A: 1, B: 2} and seen {A: 1}, A is seen and B is not.
    return seen == viewedInterfaceContent->end() || seen->second != current->second;
}

bool InstalledChannel::hasUnviewedContent() const {
    return std::any_of(interfaceContent.begin(), interfaceContent.end(),
                       [&](const auto& entry) { return viewHasUnviewedContent(entry.first); });
}

KeyedValue InstalledChannel::encode() const {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"id"_s, keyedUUID(id));
    value.set(u"name"_s, KeyedValue::string(name));
    value.set(u"installURL"_s, keyedURL(installURL));
    value.set(u"cache"_s, encodeChannelCache(cache));
    value.set(u"sidebar"_s, sidebar.encode());
    setIfPresent(value, u"lastViewedRevision"_s, lastViewedRevision, keyedUUID);
    setIfPresent(value, u"initialRevision"_s, initialRevision, keyedUUID);
    encodeScheduleAndViews(value, *this);
    return value;
}

InstalledChannel InstalledChannel::decode(const KeyedReader& reader) {
    // Values go to the struct's fields by position. The two revisions share a type, so swapping
    // them would still compile.
    InstalledChannel channel{
        reader.uuid(u"id"),
        reader.required(u"name").string(),
        reader.required(u"installURL").url(),
        decodeChannelCache(reader.required(u"cache")),
        ChannelSidebarState::decode(reader.required(u"sidebar")),
        reader.optionalUUID(u"lastViewedRevision"),
        reader.optionalUUID(u"initialRevision"),
        std::nullopt,
        std::nullopt,
        std::nullopt,
        {},
    };
    // An absent key leaves its field at nullopt, which seenFingerprints tells apart from an empty
    // map.
    decodeScheduleAndViews(reader, channel);
    return channel;
}

} // namespace orrisweave
