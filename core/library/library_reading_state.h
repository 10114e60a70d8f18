#pragma once

#include "core/library/installation_file.h"
#include "core/library/installed_channel.h"
#include "core/model/channel_interface_content.h"
#include "core/network/refresh_schedule_state.h"
#include "core/reading/navigation_location.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace orrisweave {

// The entity tag and manifest address of a Channel's stored manifest, as a response that repeated
// its bytes renewed them.
struct ChannelCacheValidators {
    std::optional<QString> entityTag;
    ChannelURL manifestURL;

    friend bool operator==(const ChannelCacheValidators&, const ChannelCacheValidators&) = default;
};

// The validators a storage file on disk holds, by Channel.
using StoredCacheValidators = std::unordered_map<QUuid, ChannelCacheValidators, UUIDHash>;

// Each installed Channel's validators in `file`.
StoredCacheValidators storedCacheValidators(const InstallationFile& file);

// What a reader changes of one installed Channel while reading: its sidebar state, the views'
// locations, what it has seen and when it is refreshed next; and the validators of its stored
// manifest when a refresh renewed them without new content, so that they differ from those the
// storage file on disk holds.
struct ChannelReadingState {
    QUuid id;
    ChannelSidebarState sidebar;
    std::optional<QUuid> lastViewedRevision;
    std::optional<ChannelRefreshScheduleState> refreshSchedule;
    std::optional<ChannelViewLocations> viewLocations;
    std::optional<ChannelInterfaceFingerprints> viewedInterfaceContent;
    std::optional<ChannelCacheValidators> cacheValidators;

    friend bool operator==(const ChannelReadingState&, const ChannelReadingState&) = default;
};

// The reading state of a whole storage file, kept in a small file of its own beside it, so that a
// click writes what it changed and not every cached manifest. It belongs to one generation of the
// storage file (a random id written into both, renewed whenever the storage file is written):
// applied to that file it gives the reading state last written; any other storage file, among
// them one written since with the reading state folded in, does not take it.
//
// The file is a binary property list: "version" (1), "generation", "channels" (one record per
// installed Channel, in stored order, with the keys of the Channel's own record, and
// "cacheValidators" with "entityTag" when present and "manifestURL" for renewed validators), and
// "activeLocation" and "pendingContentSchedules" when present.
struct LibraryReadingState {
    static constexpr std::int64_t currentVersion = 1;
    // A reading-state file is far smaller than this: one that is larger is not read, and a state
    // that would be is folded into the storage file instead.
    static constexpr qsizetype largestSize = 8 * 1024 * 1024;

    QUuid generation;
    std::optional<ChannelNavigationLocation> activeLocation;
    std::vector<ChannelReadingState> channels;
    std::optional<ChannelPendingContentSchedules> pendingContentSchedules;

    // The reading state of `file`, for the storage file of that generation, which holds
    // `stored`: a Channel's validators that differ from those (a refresh renewed them without
    // new content; new content is only ever kept once the whole file holds it) are carried.
    static LibraryReadingState of(const InstallationFile& file, const QUuid& generation,
                                  const StoredCacheValidators& stored = {});
    // Writes it into `file`, which must hold the same Channels (see mismatch).
    void applyTo(InstallationFile& file) const;
    // Why it does not fit `file`: other Channels or another order, a schedule the library would
    // refuse, a retry schedule of a Channel that is not followed, or a manifest address off the
    // origin of the one the Channel's stored manifest was checked against. None when it fits.
    std::optional<QString> mismatch(const InstallationFile& file) const;

    // Without what refreshes change (refresh schedules, retry schedules, renewed validators) and
    // without a generation: what the reader changed by reading.
    LibraryReadingState readingOnly() const;

    // The Channels whose viewed revision or seen content differ from `other`'s.
    std::set<QUuid> viewingChanges(const LibraryReadingState& other) const;
    // The Channels whose refresh schedule differs from `other`'s (a retry schedule of a Channel
    // without content included).
    std::set<QUuid> scheduleChanges(const LibraryReadingState& other) const;

    // Throws PropertyListError.
    QByteArray encodedData() const;
    // Throws PropertyListError, KeyedDecodingError, and ChannelInstallationError invalidStorage
    // for another version or more than largestSize bytes.
    static LibraryReadingState decodedData(QByteArrayView data);

    friend bool operator==(const LibraryReadingState&, const LibraryReadingState&) = default;
};

} // namespace orrisweave
