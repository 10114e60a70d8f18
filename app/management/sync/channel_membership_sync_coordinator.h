#pragma once

#include "app/management/sync/membership_sync_managing.h"
#include "app/management/sync/sync_engine.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace orrisweave {

class ChannelInstallationLibrary;

// Keeps the library's membership records in step with the signed-in sync account: decides when
// an engine may run (a known account whose data the library has taken over), keeps the engine's
// state in the library, tells the engine which memberships wait to be uploaded, builds the
// uploads and merges what arrives. Lives on the main thread, as do the engine's calls; calls of
// an engine other than the current one, and every call after sync stopped on an error, are
// ignored until the next start.
class ChannelMembershipSyncCoordinator final
    : public SyncEngineDelegate,
      public std::enable_shared_from_this<ChannelMembershipSyncCoordinator> {
public:
    // Transient start failures are tried again after at least this long.
    static constexpr std::chrono::seconds minimumStartRetryDelay{60};

    // `manager` outlives the coordinator.
    static std::shared_ptr<ChannelMembershipSyncCoordinator>
    create(std::shared_ptr<ChannelInstallationLibrary> library,
           std::shared_ptr<SyncContainer> container, MembershipSyncManaging& manager);
    // The same for a receiver kept alive with the coordinator: a start or an event that is
    // still running may outlive whoever made the coordinator.
    static std::shared_ptr<ChannelMembershipSyncCoordinator>
    create(std::shared_ptr<ChannelInstallationLibrary> library,
           std::shared_ptr<SyncContainer> container,
           std::shared_ptr<MembershipSyncManaging> manager);
    ~ChannelMembershipSyncCoordinator() override;
    ChannelMembershipSyncCoordinator(const ChannelMembershipSyncCoordinator&) = delete;
    ChannelMembershipSyncCoordinator& operator=(const ChannelMembershipSyncCoordinator&) = delete;

    // Makes an engine unless one is running or starting; replaces one that stopped on an error.
    // Never throws: errors are shown through the manager.
    QCoro::Task<void> start();
    // Restarts after a failure, then fetches and sends everything at once. Never throws.
    QCoro::Task<void> syncNow();
    // Tells the engine about the memberships waiting to be uploaded.
    void schedulePendingChanges();

    const std::shared_ptr<SyncContainer>& container() const { return container_; }
    const std::shared_ptr<SyncEngine>& engine() const { return engine_; }
    bool isAccountReady() const { return accountReady_; }
    bool hasFailed() const { return failed_; }
    // Whether a start is waiting to be tried again after a transient failure.
    bool hasStartRetry() const { return startupRetryTimer_.isActive(); }
    std::optional<std::chrono::milliseconds> startRetryDelay() const;

    QCoro::Task<void> handleEvent(SyncEvent event, SyncEngine& engine) override;
    QCoro::Task<std::optional<SyncRecordZoneChangeBatch>>
    nextRecordZoneChangeBatch(SyncSendChangesContext context, SyncEngine& engine) override;

    // Merges received records of the membership type and zone, all or none; others are dropped.
    // Each of these three resumes once the library's file holds what it stored.
    QCoro::Task<void> applyFetchedRecords(std::vector<SyncRecord> records);
    // Turns a record deleted in the cloud into a removal marker that every computer makes alike.
    QCoro::Task<void> applyRemoteDeletion(SyncRecordID recordID);
    // Reacts to one refused upload; throws the error when nothing here answers it.
    QCoro::Task<void> handleFailedRecordSave(SyncFailedRecordSave failure);
    // The zone is missing on the server: it is made again and every record sent to it.
    QCoro::Task<void> resendToNewZone();

private:
    ChannelMembershipSyncCoordinator(std::shared_ptr<ChannelInstallationLibrary> library,
                                     std::shared_ptr<SyncContainer> container,
                                     MembershipSyncManaging& manager);

    QCoro::Task<void> takeOverAccount();
    void makeEngine();
    void failStart(const std::exception& error);
    void failEvent(const std::exception& error);
    bool acceptsCallsFrom(const SyncEngine& engine) const;
    void requireAccount() const;
    QCoro::Task<void> takeOverSignedInUser(std::optional<QString> userRecordName);

    // The handlers of the events; the event outlives them (handleEvent awaits them).
    QCoro::Task<void> handle(const SyncStateUpdateEvent& event);
    QCoro::Task<void> handle(const SyncAccountChangeEvent& event);
    QCoro::Task<void> handle(const SyncFetchedDatabaseChangesEvent& event);
    QCoro::Task<void> handle(const SyncFetchedRecordZoneChangesEvent& event);
    QCoro::Task<void> handle(const SyncSentDatabaseChangesEvent& event);
    QCoro::Task<void> handle(const SyncSentRecordZoneChangesEvent& event);
    QCoro::Task<void> handle(const SyncDidFetchRecordZoneChangesEvent& event);
    QCoro::Task<void> handle(const SyncScheduledSyncEndedEvent& event);
    template <typename Ignored> QCoro::Task<void> handle(const Ignored&) { co_return; }

    static QCoro::Task<void> cancel(std::shared_ptr<SyncEngine> engine);
    static QCoro::Task<void> retryStart(std::weak_ptr<ChannelMembershipSyncCoordinator> weak);

    std::shared_ptr<ChannelInstallationLibrary> library_;
    std::shared_ptr<SyncContainer> container_;
    MembershipSyncManaging& manager_;
    std::shared_ptr<MembershipSyncManaging> managerOwner_;
    std::shared_ptr<SyncEngine> engine_;
    bool isStarting_ = false;
    bool accountReady_ = false;
    bool failed_ = false;
    QTimer startupRetryTimer_;
};

} // namespace orrisweave
