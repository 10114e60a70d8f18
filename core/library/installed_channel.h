#pragma once

#include "core/library/stored_forms.h"
#include "core/model/channel_interface_content.h"
#include "core/model/channel_url.h"
#include "core/model/keyed_value.h"
#include "core/model/keyed_value_forms.h"
#include "core/network/channel_cache.h"
#include "core/network/refresh_schedule_state.h"
#include "core/reading/navigation_location.h"

#include <QString>
#include <QUuid>
#include <map>
#include <optional>

namespace orrisweave {

// How the sidebar shows one Channel.
struct ChannelSidebarState {
    // Whether the Channel's views are listed under it.
    bool isExpanded = false;
    // The view last opened in the Channel; always a view of its current snapshot (the library
    // clears it when the view disappears).
    std::optional<QUuid> lastUsedViewID;

    // "isExpanded", and "lastUsedViewID" when present.
    KeyedValue encode() const;
    static ChannelSidebarState decode(const KeyedReader& reader);

    friend bool operator==(const ChannelSidebarState&, const ChannelSidebarState&) = default;
};

// View id to the reading location saved for that view.
using ChannelViewLocations = std::map<QUuid, ChannelNavigationLocation>;

// One installed Channel as the library keeps it: its identity, the stored manifest response,
// its sidebar state, what the user has seen and where they stand in each view.
struct InstalledChannel {
    // The manifest's channel id.
    QUuid id;
    // The manifest's channel name.
    QString name;
    // The address the Channel was installed from; passes the URL policy.
    ChannelURL installURL;
    ChannelCache cache;
    ChannelSidebarState sidebar;
    // The cache revision the user last marked as viewed.
    std::optional<QUuid> lastViewedRevision;
    // The first revision the library recorded for the Channel.
    std::optional<QUuid> initialRevision;
    std::optional<ChannelRefreshScheduleState> refreshSchedule;
    std::optional<ChannelViewLocations> viewLocations;
    // Per view, the content fingerprint the user has seen.
    std::optional<ChannelInterfaceFingerprints> viewedInterfaceContent;
    // Per view, the fingerprint of the current content; never stored, rebuilt by the library
    // whenever it builds a snapshot from `cache`.
    ChannelInterfaceFingerprints interfaceContent;

    // `cache.manifestURL`, or `installURL` when the cache has none: where the current manifest
    // came from.
    const ChannelURL& displayedManifestURL() const {
        return cache.manifestURL ? *cache.manifestURL : installURL;
    }

    // Whether some view has a current fingerprint that was not seen (no seen fingerprint, or a
    // different one). Views without a current fingerprint never count.
    bool hasUnviewedContent() const;
    // The same for one view; false when the view has no current fingerprint.
    bool viewHasUnviewedContent(const QUuid& viewID) const;

    // Every stored field under its own name, optional ones only when present; `interfaceContent`
    // is never written. The maps keyed by view id are alternating key-value arrays.
    KeyedValue encode() const;
    // `interfaceContent` comes back empty.
    static InstalledChannel decode(const KeyedReader& reader);

    friend bool operator==(const InstalledChannel&, const InstalledChannel&) = default;
};

// The last three reading fields of a Channel's record ("refreshSchedule", "viewLocations",
// "viewedInterfaceContent", each when present), which the storage file and the reading-state
// file write alike; `Record` is any type with these fields.
template <typename Record> void encodeScheduleAndViews(KeyedValue& value, const Record& record);
template <typename Record> void decodeScheduleAndViews(const KeyedReader& reader, Record& record);

// What an installation did: the Channel it installed and whether it was new to the library.
struct ChannelInstallationResult {
    QUuid channelID;
    // False when the address named a Channel that was already installed.
    bool isNewInstallation = false;

    friend bool operator==(const ChannelInstallationResult&,
                           const ChannelInstallationResult&) = default;
};

template <typename Record> void encodeScheduleAndViews(KeyedValue& value, const Record& record) {
    setIfPresent(value, QStringLiteral("refreshSchedule"), record.refreshSchedule,
                 encodeRefreshSchedule);
    if (record.viewLocations) {
        value.set(QStringLiteral("viewLocations"), encodeViewLocations(*record.viewLocations));
    }
    if (record.viewedInterfaceContent) {
        value.set(QStringLiteral("viewedInterfaceContent"),
                  encodeUUIDMap(*record.viewedInterfaceContent, encodeData));
    }
}

template <typename Record> void decodeScheduleAndViews(const KeyedReader& reader, Record& record) {
    if (const std::optional<KeyedReader> schedule = reader.optional(u"refreshSchedule")) {
        record.refreshSchedule = decodeRefreshSchedule(*schedule);
    }
    if (const std::optional<KeyedReader> locations = reader.optional(u"viewLocations")) {
        record.viewLocations = decodeViewLocations(*locations);
    }
    if (const std::optional<KeyedReader> viewed = reader.optional(u"viewedInterfaceContent")) {
        record.viewedInterfaceContent = decodeUUIDMap(*viewed, decodeData);
    }
}

} // namespace orrisweave
