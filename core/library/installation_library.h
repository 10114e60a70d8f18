#pragma once

#include "core/library/installation_file.h"
#include "core/library/installation_file_writer.h"
#include "core/library/installation_storage.h"
#include "core/library/installed_channel.h"
#include "core/library/library_file_guard.h"
#include "core/library/membership_state.h"
#include "core/library/starter_channel.h"
#include "core/model/channel_interface_content.h"
#include "core/model/channel_refresh_result.h"
#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/instant.h"
#include "core/model/uuid_text.h"
#include "core/network/cancellation.h"
#include "core/network/channel_http_client.h"
#include "core/network/channel_membership.h"
#include "core/network/channel_refresh_library.h"
#include "core/network/refresh_guidance.h"
#include "core/network/refresh_schedule_state.h"
#include "core/reading/navigation_library.h"
#include "core/reading/navigation_location.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orrisweave {

// The one owner of the installed Channels and of their storage file. Changes of membership and
// content never run ahead of the file: they are made on a copy of `file()`, written, and adopted
// only after the write succeeded; a failed write leaves the old file and the old state and is
// thrown to the caller. Changes of reading state (openView, saveLocation, markViewed,
// updateSidebarState, selectChannel, refresh schedules) are adopted in memory at once and
// written behind, off the main thread (see InstallationFileWriter): a crash can lose the last
// moments of reading state, never a Channel, a removal or stored content. With a storage that
// keeps reading state apart, they are written to a small reading-state file of their own
// (LibraryReadingState), which loading applies to the storage file of its generation; a save of
// membership or content folds the reading state into the storage file, and so do flush (quit,
// sleep) and the writer every few minutes. A write that fails is reported (writeStatus) and
// tried again.
//
// Every cached manifest is decoded once, when the file is loaded (or, with deferred loading, when
// the Channel is first read or finishLoading gets to it), and kept as a shared snapshot.
//
// Threads: the library, every field and the storage's load belong to the thread that made it
// (the main thread), without locks. Other threads see only values handed to them:
// - While a file is loaded, worker threads decode, check and fingerprint the cached manifests,
//   each one only its own Channel of the loading copy, and are done before loading goes on; the
//   main thread then takes their results in stored order. Deferred loading does the same on
//   threads of Qt's pool, first for the Channel holding the active location alone, then in
//   finishLoading for the others, from copies of the unchecked Channels, and the main thread
//   adopts the results of those still unchecked when it resumes.
// - An installation decodes, checks and fingerprints the manifest it received on a thread of
//   Qt's pool, from copies of the response and the decoder; a refresh does the same through its
//   fetcher. That work never touches the library.
// - The writer's thread sees only immutable copies of `file()` and calls the storage's save. The
//   main thread saves only after taking back what the writer has not written, so that the two
//   never write at once and an older copy never lands last.
//
// Commits: every change of membership or content (installations, refreshes that store new
// content, removal, discarding, reordering, starters, saveFile and the sync operations) hands its
// changed file to the writer as a commit and waits for it without blocking; at most one such
// commit is in flight. An installation, refresh or change that arrives meanwhile waits for it,
// without blocking, and is judged on the state it left. While it is in flight, the writer holds
// the reading state handed over meanwhile (that copy lacks the commit's change); when the commit
// is adopted, its change is applied again to the reading state changed meanwhile, and that file
// is written behind. Before any commit, the Channels deferred loading left unchecked are checked
// on Qt's pool (and awaited), so that the changed copy of the file carries their repairs. The
// main thread never waits for the writer's thread, except when the library goes away or is
// flushed.
class ChannelInstallationLibrary final : public ChannelNavigationLibrary,
                                         public ChannelRefreshLibrary {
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
    //
    // With deferred content loading, no manifest is checked here: the one of the Channel holding
    // the active location starts being checked on Qt's pool at once, on its own
    // (finishLoadingActiveChannel), and the others wait for finishLoading; each one is checked at
    // once when it is first read (its snapshot) and all of them before any change of membership
    // or content. An active location inside an installed Channel is kept as stored until that
    // Channel's check is adopted, which repairs it. A failure that only a manifest shows is then
    // thrown by finishLoading (or by what read it first), not here. Any other failure is thrown
    // here as with immediate loading, the same error a check of every Channel in stored order
    // meets first.
    enum class ContentLoading { immediate, deferred };
    ChannelInstallationLibrary(std::unique_ptr<ChannelInstallationStorage> storage,
                               std::shared_ptr<ChannelHTTPClient> client,
                               ChannelManifestDecoder decoder, Clock now,
                               ContentLoading loading = ContentLoading::immediate);

    // Waits for the commit in flight, adopts it, and lets the writer write what waits.
    ~ChannelInstallationLibrary() override;

    ChannelInstallationLibrary(const ChannelInstallationLibrary&) = delete;
    ChannelInstallationLibrary& operator=(const ChannelInstallationLibrary&) = delete;

    // The installed Channels, in stored (sidebar) order.
    const std::vector<InstalledChannel>& channels() const { return file_.channels; }
    // Whether cached manifests still wait to be checked (deferred content loading).
    bool isLoadingContent() const { return !uncheckedChannels_.empty(); }
    // Whether the installed Channel's manifest waits to be checked.
    bool isContentUnchecked(const QUuid& channelID) const {
        return uncheckedChannels_.contains(channelID);
    }
    // Checks the manifests that still wait, on threads of Qt's pool, and adopts them with the
    // repairs of loading. Throws the error of the first failing one in stored order: the file is
    // then one that loading with immediate checks would refuse, and the library must not be used
    // any further. TaskCancelledError when the library went away meanwhile.
    QCoro::Task<void> finishLoading();
    // Waits for the check of the Channel holding the active location, started when the library
    // opened, and adopts it, repairing the active location, when the Channel is still unchecked.
    // A failing manifest is not thrown here: the Channel stays unchecked, and finishLoading
    // throws the error of the first failing Channel in stored order. TaskCancelledError when the
    // library went away meanwhile. Returns at once when no such check runs.
    QCoro::Task<void> finishLoadingActiveChannel();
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
    std::vector<ChannelMembership> memberships() const override;
    // The records whose id is still to be sent, in stored order (removal markers included).
    std::vector<ChannelMembership> pendingMemberships() const;
    // The sync bookkeeping; empty while the file has no membership state.
    ChannelMembershipSyncMetadata membershipSyncMetadata() const;
    // The addresses of the Channels left over from a legacy file, in stored order.
    std::vector<ChannelURL> pendingLegacyChannelURLs() const;
    // The reading location shown last.
    std::optional<ChannelNavigationLocation> activeLocation() const override {
        return file_.activeLocation;
    }
    // The manifest address of the content the Channel presents.
    std::optional<ChannelURL> displayedManifestURL(const QUuid& channelID) const;
    // The snapshot the Channel presents. Throws ChannelInstallationError::contentUnavailable
    // for a followed Channel without content on this computer and ::notInstalled otherwise.
    ChannelSnapshotPtr displayedSnapshot(const QUuid& channelID) const override;

    // The file as the library holds it: as last loaded (with the repairs of loading) or saved,
    // with the reading state changed since, which may still wait to be written.
    const InstallationFile& file() const { return file_; }
    // Changes whenever `file()` is replaced, and differs between libraries, so that what is
    // derived from it can be kept until then (the repairs of a deferred check change no
    // Channel's id, name or address).
    quint64 fileRevision() const { return fileRevision_; }

    // Folds the reading state into the storage file: what still waits to be written, whose
    // write failed, or that was written to the reading-state file only; returns once the file
    // holds it. Throws the encoder's or the storage's error when it is on disk nowhere; the state
    // then waits for the next save, retry or flush.
    void flush();
    // Whether some reading state has not reached the disk yet.
    bool hasUnwrittenChanges() const { return writer_->hasUnwrittenChanges(); }
    // Finishes once the reading state changed so far is on disk, with null, or with the error
    // of the write that failed to store it. What waits is written at once.
    QFuture<std::exception_ptr> whenWritten() { return writer_->whenWritten(); }

    // How the writes behind the reader's back go: the last one's failure, with the Channels whose
    // viewed marks and refresh schedules it failed to store; empty once a write succeeded. Failed
    // writes are tried again after a pause that grows, and with every change.
    using WriteStatus = InstallationFileWriter::Status;
    const WriteStatus& writeStatus() const { return writeStatus_; }
    // Called on the library's thread whenever the write status changed.
    void setWriteStatusDidChange(std::function<void()> callback) {
        writeStatusDidChange_ = std::move(callback);
    }

    // A save that found another program's file in place of the library's own set this reader's
    // view aside and failed (ReplacedLibraryFileError naming where). On a later turn of the
    // event loop, once no commit is in flight, the library then takes that file up as a start
    // would: what waits to be written is dropped, and the file is read, checked and adopted with
    // its reading state; later changes are saved to it. Then the callback hears of it on the
    // library's thread, with the save's error and null, or with what reading the file threw, in
    // which case the library keeps its state and writes nothing any more.
    using FileTakenUp = std::function<void(const ReplacedLibraryFileError& replacement,
                                           const std::exception_ptr& failure)>;
    void setFileTakenUp(FileTakenUp callback) { fileTakenUp_ = std::move(callback); }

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

    // ----- Reading state, refresh schedules, sidebar order and membership sync -----
    // Every operation below checks first; on any error it throws and nothing has changed. The
    // reading-state operations and the schedule updates then adopt the change and write it
    // behind (a failed write does not undo it; flush reports it). The others write a changed copy
    // of the file through the commit step and change memory only after the write.

    // Makes the Channel's newest content the displayed one, repairs its reading state against it
    // and opens the view (without a view, the Channel alone): the view's saved location fitted to
    // the content becomes the active location, the view the last used one, and the Channel is
    // expanded. Writes only when the Channels or the active location changed. Throws
    // notInstalled, contentUnavailable, or invalidStorage("the selected view no longer exists").
    ChannelNavigationLocation openView(const QUuid& channelID,
                                       const std::optional<QUuid>& viewID) override;
    // Stores a location of a displayed view as that view's location, and as the active location
    // when that is in the same view. A record selection is kept as the placement that shows it.
    // Writes only when something changed. Throws notInstalled, contentUnavailable,
    // invalidStorage("the saved view no longer exists") for a location without a current view,
    // and invalidStorage("the saved location is outside the selected view") for one its repair
    // would cut.
    void saveLocation(const ChannelNavigationLocation& location) override;
    // Records that the displayed revision was seen, and the view's current content with it when
    // no newer content waits to be displayed. False when there was nothing new to record, and
    // nothing was written. Throws notInstalled, contentUnavailable, or
    // invalidStorage("the revision was not presented from this cache").
    bool markViewed(const QUuid& revision, const QUuid& channelID,
                    const std::optional<QUuid>& viewID);
    // Stores the Channel's sidebar state as given. Throws notInstalled, contentUnavailable, or
    // invalidStorage("unknown last-used view") for a view the displayed content lacks.
    void updateSidebarState(const ChannelSidebarState& state, const QUuid& channelID);
    // Makes the followed Channel alone (no view) the active location; it need not have content.
    // Writes only when the active location changed. Throws notInstalled for any other id.
    void selectChannel(const QUuid& channelID);
    // A refresh the reader asked for: new content is displayed at once.
    QCoro::Task<ChannelRefreshResult> refreshDisplayedChannel(const QUuid& channelID) override;

    // The installed Channel's schedule, else one kept for it while it has no content.
    std::optional<ChannelRefreshScheduleState>
    refreshSchedule(const QUuid& channelID) const override;
    // The installed Channel's address, else its followed membership's.
    std::optional<ChannelURL> installURL(const QUuid& channelID) const override;
    // In one pass over the file, with keyed lookups.
    std::vector<ChannelRefreshMember> refreshMembers() const override;
    // All of them or none, in one write: each schedule goes to its installed Channel, or is kept
    // for a followed Channel without content. The entries are checked in ascending id order, so
    // the error is always that of the same entry: invalidStorage("invalid refresh schedule") or
    // notInstalled.
    void updateRefreshSchedules(const ChannelRefreshScheduleMap& schedules) override;
    void updateRefreshSchedule(const ChannelRefreshScheduleState& schedule, const QUuid& channelID);
    std::optional<ChannelRefreshGuidance> responseGuidance(const QUuid& channelID) const override;
    // Puts the followed Channels, and the installed ones with them, in this order, once the file
    // in that order is durable. Throws invalidStorage("invalid sidebar order") unless it names
    // every followed Channel once (checked once no commit is in flight), and the storage's
    // error, changing nothing.
    QCoro::Task<void> reorderChannels(std::vector<QUuid> channelIDs);

    // Writes the file as it is, once every Channel is checked, unless the file already holds
    // what memory holds (nothing repaired since it was loaded or last committed, and no reading
    // state unwritten).
    QCoro::Task<void> saveFile();
    // Replaces the sync bookkeeping as a whole, once that file is durable.
    QCoro::Task<void> updateMembershipSyncMetadata(ChannelMembershipSyncMetadata metadata);
    // Merges records received from the cloud, once no commit is in flight, and adopts the merge
    // once it is durable: each one is checked, the winner of the merge order is kept (a local
    // winner is sent again), a received removal drops the Channel's content here, new Channels
    // join the end of the sidebar in ascending id order, and the system fields are kept for
    // every id given. An invalid record is left out on its own; once the others are stored, the
    // first invalid record's error is thrown.
    QCoro::Task<void> applyRemoteMemberships(std::vector<ChannelMembership> records,
                                             std::map<QUuid, QByteArray> systemFields);
    // Marks every membership record, removal markers included, to be sent again as a new record
    // (their system fields are forgotten): the server lost the folder that held them.
    QCoro::Task<void> resendAllMemberships();
    // Keeps the saved record's system fields; the record is no longer to be sent only while the
    // stored one still equals what was sent.
    QCoro::Task<void> confirmSentMembership(ChannelMembership record, QByteArray systemFields);
    // Follows the signed-in cloud account. When it changed, this account's whole file is archived
    // and the new account's archive (checked first) or an empty Channel set takes its place; true
    // then. A failure, including one of the check, changes nothing.
    QCoro::Task<bool> switchAccountArchive(QString accountID);

    // ---- Installing, refreshing and removing Channels ----
    //
    // The asynchronous operations suspend while the manifest is fetched, while it is decoded and
    // checked off the main thread, while an earlier commit is written, and while their own commit
    // is written. When they resume before their commit they check, in this order, the
    // cancellation, that the library still exists (a library that has gone away counts as a
    // cancellation), and then the tokens that tell whether their result is still wanted. A
    // cancellation always ends in TaskCancelledError, never in another error. Once their commit is
    // handed to the writer, a cancellation comes too late: the change is stored and reported,
    // unless the library went away meanwhile (TaskCancelledError).

    // Installs the Channel at `url` with one unconditional request: the manifest is checked,
    // written with the Channel's membership record and only then adopted in memory. An address
    // whose manifest names an installed Channel only leaves the legacy list
    // (isNewInstallation false). Throws the URL policy's and the transport's errors;
    // TaskCancelledError when cancelled or when the library's content was replaced or the
    // Channel's content discarded meanwhile; ChannelInstallationError::httpStatus for any status
    // but 200, ::storageProhibited for a 200 with "no-store", ::identityChanged when the manifest
    // names another Channel than the address's membership or installed Channel, ::notInstalled
    // when the Channel's membership record changed meanwhile; the decoder's and the Content
    // Page check's errors; the storage's error. Nothing is changed by a failure.
    QCoro::Task<ChannelInstallationResult> installChannel(ChannelURL url,
                                                          TaskCancellationHandle cancellation = {});
    // Downloads the content of a Channel known only from its followed membership record, from
    // the record's address; fails as installChannel does, and with ::notInstalled, without a
    // request, when no followed record has the id.
    QCoro::Task<ChannelInstallationResult>
    installMembershipContent(QUuid channelID, TaskCancellationHandle cancellation = {});
    // Asks for the installed Channel's manifest again with a conditional request and stores a
    // changed one; with `updatesDisplayedContent` the newest snapshot is also presented and the
    // reading state repaired against it. A followed Channel without content is installed
    // (`updated`). An attempt overtaken by a newer refresh, an installation or a removal of the
    // Channel stores nothing and returns `superseded`, whatever it received. Throws
    // TaskCancelledError when cancelled, the fetcher's errors for a current attempt,
    // ::notInstalled, and the storage's error.
    QCoro::Task<ChannelRefreshResult> refreshChannel(QUuid channelID, bool updatesDisplayedContent,
                                                     TaskCancellationHandle cancellation = {});
    // The newest downloaded snapshot; the errors of displayedSnapshot when there is none.
    ChannelSnapshotPtr snapshot(const QUuid& channelID) const;
    // Installs the starter Channels from their shipped manifests, all or none, with one write,
    // while the starters are due; false, changing nothing, when they are not or the list is
    // empty. Throws StarterChannelError, ChannelInstallationError::identityChanged, the URL
    // policy's, decoder's and Content Page check's errors, and the membership and storage
    // errors, leaving the starters due.
    QCoro::Task<bool> installStarterChannels(std::vector<StarterChannel> starters);
    // Ends the membership of a followed Channel (a removal marker, pending for sync) and drops
    // its content and in-memory state, once the file without it is durable. Checks once no
    // commit is in flight; throws ::notInstalled for a Channel that is not followed, and the
    // membership and storage errors, changing nothing; TaskCancelledError when the library goes
    // away before it could adopt the stored change.
    QCoro::Task<void> removeChannel(QUuid channelID);
    // Drops the Channel's downloaded content but keeps its membership, once the file without it
    // is durable; an installation fetching it meanwhile fails. Throws only the storage's error,
    // and TaskCancelledError as removeChannel does.
    QCoro::Task<void> discardContent(QUuid channelID);

private:
    struct ContentState;
    // Everything loading does with a decoded file: the version and membership checks (a file
    // without membership state gets one), and the checks and repairs of checkedContent.
    static ContentState loadedContent(InstallationFile& file, const ChannelManifestDecoder& decoder,
                                      ContentLoading loading = ContentLoading::immediate);
    // ----- end -----

private:
    friend struct InstallationLibraryTesting;

    // What loading builds besides the file: per installed Channel, its snapshot and the
    // address of its manifest.
    struct ContentState {
        SnapshotMap snapshots;
        URLMap displayedManifestURLs;
        // The installed Channels whose manifests are not checked yet.
        std::unordered_set<QUuid, UUIDHash> uncheckedChannels;
        // Whether the checks changed the file (completed or repaired state).
        bool repaired = false;
    };
    // One cached manifest decoded, checked and fingerprinted, or what that threw.
    struct ManifestCheck {
        ChannelSnapshotPtr snapshot;
        ChannelInterfaceFingerprints fingerprints;
        std::exception_ptr error;
    };
    // Checks every Channel's manifest, in parallel; nothing is thrown, so that the caller can
    // throw, in stored order, the error a check of one Channel after the other would. Once a
    // Channel has failed, the Channels after it may be left unchecked (neither snapshot nor
    // error). Reads only the Channels given, so any thread may call it.
    static std::vector<ManifestCheck>
    checkedManifests(const std::vector<InstalledChannel>& channels,
                     const ChannelManifestDecoder& decoder);
    // The check of one Channel's manifest; what it throws is kept in the result.
    static ManifestCheck checkedManifest(const InstalledChannel& channel,
                                         const ChannelManifestDecoder& decoder);

    // Checks every installed Channel of `file` and rebuilds what loading repairs: initial
    // revisions, fingerprints, seen fingerprints, last-used views, view locations and the
    // active location. Changes only `file`. The manifests are decoded in parallel; the error
    // thrown is still that of the first failing Channel in stored order, and of its first
    // failing check.
    static ContentState checkedContent(InstallationFile& file,
                                       const ChannelManifestDecoder& decoder);
    // The checks of deferred loading: those needing no manifest for every Channel, and the
    // manifest of the Channel holding the active location; the others are left unchecked. When
    // any check fails, all of checkedContent runs, so that the error is the one it throws.
    static ContentState deferredContent(InstallationFile& file,
                                        const ChannelManifestDecoder& decoder);
    // Adopts an unchecked Channel's check: its snapshot, and the repairs of loading in `file_`;
    // throws its error, leaving it unchecked.
    void adoptManifestCheck(const QUuid& channelID, const ManifestCheck& check);
    // adoptManifestCheck for those of `channels` still unchecked, in their order.
    void adoptManifestChecks(const std::vector<InstalledChannel>& channels,
                             const std::vector<ManifestCheck>& checks);
    // Checks the Channel now when it is still unchecked.
    void checkDeferredChannel(const QUuid& channelID);
    // The check of the unchecked Channels running on Qt's pool: copies of them, and their checks.
    struct DeferredCheck {
        std::vector<InstalledChannel> channels;
        QFuture<std::vector<ManifestCheck>> checks;
    };
    // A check of the Channels given, started on the pool.
    std::shared_ptr<const DeferredCheck> startCheck(std::vector<InstalledChannel> channels) const;
    // The check running on the pool, started when none runs; at most one runs at a time.
    std::shared_ptr<const DeferredCheck> deferredCheck();
    // Starts the check of the unchecked Channel holding the active location, when there is one.
    void startActiveCheck();
    // Adopts a finished check (throwing the error of its first failing Channel).
    void adoptDeferredCheck(const DeferredCheck& check);
    // Takes a checked file and its content as the library's state, with a new content
    // generation and no refresh generations, discard generations or response guidance.
    void adoptContent(InstallationFile file, ContentState content);
    // Applies the reading-state file, when the storage keeps one, to the storage file of that
    // generation that was just read; one that is damaged, too large, of another generation or
    // that does not fit the file is set aside with a log line. True when it was applied.
    bool applyReadingStateFile(InstallationFile& file, const std::optional<QUuid>& generation);
    // Hands the writer's reports to the library's thread.
    void receiveWriteStatus();
    // Reads the stored file with its reading state, checks it and adopts it, and hands the
    // writer what was loaded.
    void loadStoredFile(ContentLoading loading);
    // Starts taking up the file another program put in place when `failure` is a save's refusal
    // over it that set a view aside (not yet taken up).
    void noteSaveFailure(const std::exception_ptr& failure);
    static QCoro::Task<void> takeUpReplacedFile(std::weak_ptr<ChannelInstallationLibrary> alive,
                                                ReplacedLibraryFileError replacement);

    // The commit step of reading state: `newFile` becomes `file()` at once and is written behind.
    void adoptReadingState(InstallationFile newFile);

    // ---- Commits written off the main thread ----
    // A change of the file, made once on the file the commit starts from and again, when it is
    // adopted, on the reading state changed meanwhile. Membership is the same in both files, so
    // it is applied as computed once.
    using FileChange = std::function<void(InstallationFile&)>;
    // What memory takes on with an adopted file (snapshots, addresses, tokens).
    using MemoryChange = std::function<void(ChannelInstallationLibrary&)>;
    // How the commit ended, seen by the operation that made it; set when it is settled.
    struct CommitOutcome {
        QFuture<std::exception_ptr> written;
        bool settled = false;
        std::exception_ptr failure;
    };
    struct PendingCommit {
        bool replacedUnwritten = false;
        std::shared_ptr<const InstallationFile> file;
        FileChange change;
        MemoryChange adopt;
        // The count of reading-state adoptions when the commit started.
        quint64 readingRevision = 0;
        std::shared_ptr<CommitOutcome> outcome;
    };
    // Hands `change`, applied to a copy of `file()`, to the writer as a commit; no commit may be
    // in flight and no Channel unchecked. The changed file is not adopted before the commit is
    // settled.
    std::shared_ptr<CommitOutcome> startCommit(const FileChange& change, MemoryChange adopt);
    // Adopts the commit in flight once it is written (or, when its write failed, drops it) and
    // lets the writer go on. Nothing happens when none is in flight. Blocks only when the write
    // is still in flight, which only the destructor and flush allow.
    void settleCommit();
    // The checks of an operation that resumes: the cancellation, then that the library is still
    // there (TaskCancelledError otherwise), which it returns.
    static std::shared_ptr<ChannelInstallationLibrary>
    resumed(const std::weak_ptr<ChannelInstallationLibrary>& alive,
            const TaskCancellationHandle& cancellation);
    // Resumes once no commit is in flight, making the checks of `resumed` each time it resumes,
    // and returns the library. Never blocks.
    static QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>>
    whenNoCommitInFlight(std::weak_ptr<ChannelInstallationLibrary> alive,
                         TaskCancellationHandle cancellation);
    // As whenNoCommitInFlight, and once every Channel deferred loading left unchecked has been
    // checked on Qt's pool and adopted (whose first error it throws): what a commit needs.
    static QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>>
    whenReadyForChange(std::weak_ptr<ChannelInstallationLibrary> alive,
                       TaskCancellationHandle cancellation);
    // What a change of membership or content commits; none when it has nothing to write.
    struct CommitPlan {
        FileChange change;
        MemoryChange adopt;
    };
    using CommitPreparation = std::function<std::optional<CommitPlan>(ChannelInstallationLibrary&)>;
    // Resumes, without blocking, once ready for a change; then `prepare` makes the checks
    // (an error it throws is thrown, nothing changed) and plans the commit, which is handed to the
    // writer and awaited as finishCommit does.
    static QCoro::Task<void> commitWhenFree(std::weak_ptr<ChannelInstallationLibrary> alive,
                                            CommitPreparation prepare);
    // A commit of the file as it is.
    static CommitPlan unchangedFile();
    // What switchAccountArchive commits (none when the account is the stored one); sets
    // `switched` when the Channel set is exchanged. Throws what the archive's check throws.
    std::optional<CommitPlan> accountSwitch(const QString& accountID, bool& switched) const;
    // What installStarterChannels commits; throws what the starters' checks throw.
    CommitPlan starterInstallation(const std::vector<StarterChannel>& starters) const;
    // Waits, without blocking, for the commit begun by startCommit and settles it; throws its
    // write's error, or TaskCancelledError when the library went away meanwhile.
    static QCoro::Task<void> finishCommit(std::weak_ptr<ChannelInstallationLibrary> alive,
                                          std::shared_ptr<CommitOutcome> outcome);

    // The map's snapshot of the Channel; the errors of displayedSnapshot when it has none.
    ChannelSnapshotPtr lookupSnapshot(const QUuid& channelID, const SnapshotMap& map) const;
    // Whether a followed (not removed) membership record has the id.
    bool isFollowed(const QUuid& channelID) const;

    // ---- Installing, refreshing and removing Channels ----
    // What an installation captures before its request.
    struct InstallationStart;
    QCoro::Task<ChannelInstallationResult>
    performInstallation(ChannelURL url, std::optional<ChannelMembership> membership,
                        TaskCancellationHandle cancellation);
    // What the worker thread makes of the response.
    struct PreparedInstallation;
    // The checks of a response before it is decoded: the content generation, the final address,
    // the status; the guidance of a membership's download is recorded.
    void acceptResponse(const InstallationStart& start, const ChannelHTTPResponse& response);
    // The checks against what changed meanwhile, then the commit, when anything is to be
    // written; sets `result`.
    std::shared_ptr<CommitOutcome>
    commitInstallation(const InstallationStart& start, const ChannelHTTPResponse& response,
                       const PreparedInstallation& prepared,
                       std::optional<ChannelInstallationResult>& result);
    // Throws when the Channel's content was discarded, its identity changed or its membership
    // record changed since the installation started.
    void checkInstallationStillWanted(const InstallationStart& start,
                                      const ChannelHTTPResponse& response, const QUuid& id) const;
    bool isCurrentRefresh(const QUuid& channelID, const QUuid& generation) const;
    void recordResponseGuidance(const ChannelHTTPResponse& response, const QUuid& channelID,
                                const QUuid& generation);
    struct ViewFingerprinting;
    // Hands the new content of an installed Channel to the writer as a commit; throws
    // ::notInstalled or the fingerprinting's error.
    std::shared_ptr<CommitOutcome>
    commitRefreshedPublication(const QUuid& channelID, bool updatesDisplayedContent,
                               ChannelSnapshotPtr snapshot, ChannelCache cache,
                               const ViewFingerprinting& fingerprinting);
    // Keeps the entity tag and manifest address a response brought with the stored manifest's
    // bytes, written with the reading state; throws ::notInstalled.
    void storeRenewedValidators(const QUuid& channelID, std::optional<QString> entityTag,
                                ChannelURL manifestURL);
    // Makes the newest downloaded snapshot the displayed one, repairing the reading state.
    void presentDownloadedSnapshot(const QUuid& channelID);
    // Drops the Channel's snapshots, displayed address, refresh generation and guidance.
    void forgetContentState(const QUuid& channelID);
    // Drops the snapshots, displayed addresses, refresh generations and guidance of every
    // Channel that is no longer followed.
    static void forgetUnfollowedContent(ChannelInstallationLibrary& library);
    // Expires with the library, so that a task resuming after it is gone touches nothing.
    const std::shared_ptr<ChannelInstallationLibrary> lifetime_{this,
                                                                [](ChannelInstallationLibrary*) {}};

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
    // The installed Channels whose manifests deferred loading has not checked yet.
    std::unordered_set<QUuid, UUIDHash> uncheckedChannels_;
    std::shared_ptr<const DeferredCheck> deferredCheck_;
    // The check of the Channel holding the active location, until it is adopted.
    std::shared_ptr<const DeferredCheck> activeCheck_;
    // Loading repaired something that no commit has written since.
    bool repairsUnwritten_ = false;
    // The token of the refresh in progress per Channel.
    GenerationMap refreshGenerations_;
    // The asynchronous commit being written, until it is settled.
    std::optional<PendingCommit> pendingCommit_;
    // Counts the reading-state adoptions, so that a settled commit knows whether to apply its
    // change again.
    quint64 readingRevision_ = 0;
    quint64 fileRevision_ = 0;
    // A revision no library has had yet.
    static quint64 nextFileRevision();
    // The token of the loaded content as a whole, renewed whenever content is loaded, so that
    // work started before can tell that its result is stale.
    QUuid contentGeneration_;
    // Renewed when a Channel's content is discarded.
    GenerationMap contentDiscardGenerations_;
    const std::unique_ptr<ChannelInstallationStorage> storage_;
    const std::shared_ptr<ChannelHTTPClient> client_;
    const ChannelManifestDecoder decoder_;
    const Clock now_;
    WriteStatus writeStatus_;
    std::function<void()> writeStatusDidChange_;
    FileTakenUp fileTakenUp_;
    // Taking up another program's file, while it runs; and the view set aside when the last
    // one was taken up, whose later reports change nothing.
    std::optional<QCoro::Task<void>> takingUp_;
    QString takenUpSetAside_;
    // Set while the library goes away, which takes nothing up.
    bool closing_ = false;
    // Lives on the library's thread and receives the writer's reports; goes after the writer.
    const std::unique_ptr<QObject> writeStatusReceiver_ = std::make_unique<QObject>();
    // Declared after the storage, so that it finishes its last write before the storage goes.
    const std::unique_ptr<InstallationFileWriter> writer_ =
        std::make_unique<InstallationFileWriter>(*storage_);
};

} // namespace orrisweave
