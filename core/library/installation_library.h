#pragma once

#include "core/library/installation_file.h"
#include "core/library/installation_storage.h"
#include "core/library/installed_channel.h"
#include "core/library/membership_state.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/instant.h"
#include "core/model/uuid_text.h"
#include "core/network/channel_http_client.h"
#include "core/network/channel_membership.h"
#include "core/network/refresh_guidance.h"
#include "core/network/refresh_schedule_state.h"
#include "core/reading/navigation_location.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orrisweave {

// The one owner of the installed Channels and of their storage file. It never changes its
// memory ahead of its file: every change is made on a copy of `file()`, written through
// persistFile, and adopted only after the write succeeded; a failed write leaves the old file
// and the old state and is thrown to the caller.
//
// Every cached manifest is decoded once, when the file is loaded, and kept as a shared snapshot.
// Main thread only; no locks.
class ChannelInstallationLibrary final {
public:
    using Clock = std::function<Instant()>;
    using SnapshotMap = std::unordered_map<QUuid, ChannelSnapshotPtr, UUIDHash>;
    using URLMap = std::unordered_map<QUuid, ChannelURL, UUIDHash>;
    using GenerationMap = std::unordered_map<QUuid, QUuid, UUIDHash>;
    using GuidanceMap = std::unordered_map<QUuid, ChannelRefreshGuidance, UUIDHash>;

    // Loads the stored file and checks all of it: the format version, the membership records
    // (completed from the installed Channels for a file that has none), every installed Channel
    // and its cached manifest, which is decoded, checked against the Channel and fingerprinted.
    // Stale reading state is repaired in memory; nothing is written. A missing file gives an
    // empty library that needs its starter Channels.
    //
    // Throws, and no library exists: the storage's read error; PropertyListError for bytes that
    // are no property list; KeyedDecodingError for one that is not a storage file;
    // ChannelInstallationError::invalidStorage with the reason; the ChannelContractError of the
    // URL policy, the manifest decoder or the Content Page check; the fingerprinting's error.
    ChannelInstallationLibrary(std::unique_ptr<ChannelInstallationStorage> storage,
                               std::shared_ptr<ChannelHTTPClient> client,
                               ChannelManifestDecoder decoder, Clock now);

    ChannelInstallationLibrary(const ChannelInstallationLibrary&) = delete;
    ChannelInstallationLibrary& operator=(const ChannelInstallationLibrary&) = delete;

    // The installed Channels, in stored (sidebar) order.
    const std::vector<InstalledChannel>& channels() const { return file_.channels; }
    // True only while no storage file has ever existed: the starter Channels are due.
    bool needsStarterChannels() const { return needsStarterChannels_; }
    // The caching headers of the latest response per Channel; memory only.
    const GuidanceMap& responseGuidance() const { return responseGuidance_; }

    // Called, when set, after an installation, starter installation or removal has committed a
    // change of membership records.
    const std::function<void()>& membershipDidChange() const { return membershipDidChange_; }
    void setMembershipDidChange(std::function<void()> callback) {
        membershipDidChange_ = std::move(callback);
    }

    // Every membership record, removal markers included, in stored order.
    std::vector<ChannelMembership> membershipRecords() const;
    // The followed Channels: records that are not removed, in sidebar order.
    std::vector<ChannelMembership> memberships() const;
    // The records whose id is still to be sent, in stored order (removal markers included).
    std::vector<ChannelMembership> pendingMemberships() const;
    // The sync bookkeeping; empty while the file has no membership state.
    ChannelMembershipSyncMetadata membershipSyncMetadata() const;
    // The addresses of the Channels left over from a legacy file, in stored order.
    std::vector<ChannelURL> pendingLegacyChannelURLs() const;
    // The reading location shown last.
    const std::optional<ChannelNavigationLocation>& activeLocation() const {
        return file_.activeLocation;
    }
    // The manifest address of the content the Channel presents.
    std::optional<ChannelURL> displayedManifestURL(const QUuid& channelID) const;
    // The snapshot the Channel presents. Throws ChannelInstallationError::contentUnavailable
    // for a followed Channel without content on this computer and ::notInstalled otherwise.
    ChannelSnapshotPtr displayedSnapshot(const QUuid& channelID) const;

    // The stored file as last loaded (with the repairs of loading) or last saved.
    const InstallationFile& file() const { return file_; }

    // Opens a library over an archived account file (ArchivedInstallationStorage) with the
    // standard client limits and the system clock, which runs the whole load and its checks, and
    // discards it at once: the only library ever opened over an archive, which therefore never
    // saves. Throws what opening a library throws.
    static void checkArchivedFile(const QByteArray& data,
                                  std::shared_ptr<ChannelHTTPClient> client);

    // Throws ChannelInstallationError::invalidStorage("invalid refresh schedule") unless the
    // failure count lies in 0...20 and both instants are finite.
    static void checkRefreshSchedule(const ChannelRefreshScheduleState& schedule);

    // Writes one membership record into `file`: a new version of the Channel's record (version
    // 0 with the Channel id as mutation id for a seed, else one above the stored version, 1 for
    // a new record, with a new random mutation id), marks it pending and puts the id at the end
    // of the sidebar order (a removal takes it out). The name is normalised. Throws
    // ChannelInstallationError::invalidStorage("Channel membership version exhausted") or the
    // record check's error, leaving `file` as it was.
    static void recordMembershipChange(InstallationFile& file, const QUuid& channelID,
                                       const ChannelURL& installURL, const QString& displayName,
                                       bool isRemoved, bool isSeed);
    // Brings the reading state of the installed Channel in `file` in line with `snapshot`: a
    // last-used view the snapshot lacks is cleared, saved view locations are repaired or dropped
    // with their view (the map ends up present, maybe empty), and an active location inside the
    // Channel is repaired and becomes the Channel's last-used view and saved location, or is
    // reduced to the Channel alone when its view is gone. Nothing happens for a Channel that is
    // not installed in `file`.
    static void rebuildReadingState(InstallationFile& file, const QUuid& channelID,
                                    const ChannelSnapshot& snapshot);

private:
    friend struct InstallationLibraryTesting;

    // What loading builds besides the file: per installed Channel, its snapshot and the
    // address of its manifest.
    struct ContentState {
        SnapshotMap snapshots;
        URLMap displayedManifestURLs;
    };

    // Checks every installed Channel of `file` and rebuilds what loading repairs: initial
    // revisions, fingerprints, seen fingerprints, last-used views, view locations and the
    // active location. Changes only `file`.
    static ContentState checkedContent(InstallationFile& file,
                                       const ChannelManifestDecoder& decoder);
    // Takes a checked file and its content as the library's state, with a new content
    // generation and no refresh generations, discard generations or response guidance.
    void adoptContent(InstallationFile file, ContentState content);

    // The commit step: encodes `newFile` as a binary property list and saves it; only then does
    // it become `file()`, and the starter Channels are no longer due. Instants are first brought
    // to the form the file keeps them in, so memory equals what a reload gives. On failure
    // nothing changes and the encoder's or the storage's error is thrown.
    void persistFile(InstallationFile newFile);

    // The map's snapshot of the Channel; the errors of displayedSnapshot when it has none.
    ChannelSnapshotPtr lookupSnapshot(const QUuid& channelID, const SnapshotMap& map) const;
    // Whether a followed (not removed) membership record has the id.
    bool isFollowed(const QUuid& channelID) const;

    std::function<void()> membershipDidChange_;
    bool needsStarterChannels_ = true;
    GuidanceMap responseGuidance_;
    InstallationFile file_;
    URLMap displayedManifestURLs_;
    // The newest decoded manifest of each installed Channel.
    SnapshotMap snapshots_;
    // The manifest each Channel presents; differs from `snapshots_` only after a refresh that did
    // not update the presented content.
    SnapshotMap displayedSnapshots_;
    // The token of the refresh in progress per Channel.
    GenerationMap refreshGenerations_;
    // The token of the loaded content as a whole, renewed whenever content is loaded, so that
    // work started before can tell that its result is stale.
    QUuid contentGeneration_;
    // Renewed when a Channel's content is discarded.
    GenerationMap contentDiscardGenerations_;
    const std::unique_ptr<ChannelInstallationStorage> storage_;
    const std::shared_ptr<ChannelHTTPClient> client_;
    const ChannelManifestDecoder decoder_;
    const Clock now_;
};

} // namespace orrisweave
