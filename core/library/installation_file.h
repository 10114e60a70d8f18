#pragma once

#include "core/library/installed_channel.h"
#include "core/library/membership_state.h"
#include "core/model/channel_url.h"
#include "core/model/keyed_value.h"
#include "core/model/keyed_value_forms.h"
#include "core/network/refresh_schedule_state.h"
#include "core/reading/navigation_location.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace orrisweave {

// One entry of the legacy storage file, a root array of these; only `url` is used any more.
struct LegacyChannel {
    QUuid id;
    QString name;
    ChannelURL url;

    // "id", "name" and "url", all required.
    KeyedValue encode() const;
    static LegacyChannel decode(const KeyedReader& reader);

    friend bool operator==(const LegacyChannel&, const LegacyChannel&) = default;
};

// Retry schedules of followed Channels that have no content on this computer yet.
using ChannelPendingContentSchedules = std::map<QUuid, ChannelRefreshScheduleState>;
// Per other sync account id, that account's whole encoded storage file.
using ChannelAccountArchives = std::map<QString, QByteArray>;

// Everything the installation library stores, as one value: the root of the storage file. Made
// with no arguments it is the file of a library that has stored nothing: version 1, no Channels,
// no legacy entries, every optional field absent.
struct InstallationFile {
    static constexpr std::int64_t currentVersion = 1;

    // The format version; only 1 is accepted.
    std::int64_t version = currentVersion;
    std::vector<InstalledChannel> channels;
    // Channels read from a legacy file that have not been added again yet.
    std::vector<LegacyChannel> pendingLegacyChannels;
    // The reading location shown last.
    std::optional<ChannelNavigationLocation> activeLocation;
    // Kept and written back; nothing decides on it.
    std::optional<bool> starterSetupCompleted;
    std::optional<ChannelMembershipState> membership;
    std::optional<ChannelPendingContentSchedules> pendingContentSchedules;
    std::optional<ChannelAccountArchives> accountArchives;

    // The first installed Channel with the id; null when there is none.
    const InstalledChannel* channel(const QUuid& id) const;
    InstalledChannel* channel(const QUuid& id);

    // "version", "channels" and "pendingLegacyChannels" always; the others when present.
    KeyedValue encode() const;
    // The three always-written keys are required; unknown keys are ignored at every level.
    static InstallationFile decode(const KeyedReader& reader);

    // The storage file's bytes: a binary property list of encode(). Throws PropertyListError.
    QByteArray encodedData() const;
    // The same with the generation of the written file under "fileGeneration", which readers
    // that do not know the key pass over (see LibraryReadingState).
    QByteArray encodedData(const QUuid& generation) const;
    // Reads storage file bytes in any property-list format. A root array is a legacy file: its
    // entries become `pendingLegacyChannels` of an otherwise default file. Throws
    // ChannelInstallationError invalidStorage for bytes that are no property list or that
    // storedFileValue refuses, and KeyedDecodingError for a tree that is not a storage file; the
    // version is not checked here.
    static InstallationFile decodedData(QByteArrayView data);

    friend bool operator==(const InstallationFile&, const InstallationFile&) = default;
};

// A storage file as read: its content and the generation it was written with, none for a file
// written without one.
struct StoredInstallationFile {
    InstallationFile file;
    std::optional<QUuid> generation;

    // decodedData, with the generation. Throws what it throws; a generation that is no UUID
    // counts as none.
    static StoredInstallationFile decodedData(QByteArrayView data);
};

} // namespace orrisweave
