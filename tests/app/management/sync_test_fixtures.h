#pragma once

#include "app/management/sync/sync_account.h"
#include "app/management/sync/sync_engine.h"
#include "app/management/sync/sync_secret_store.h"
#include "app/management/sync/webdav_sync_container.h"
#include "tests/app/management/sync_account_doubles.h"
#include "tests/support/webdav_test_server.h"

#include <QHash>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave::test_support {

// Secrets in a map, with a switch that makes every call fail as a missing service would.
class InMemorySecretStore final : public SyncSecretStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<void> writeSecret(QString key, QString secret) override;
    QCoro::Task<void> deleteSecret(QString key) override;

    QHash<QString, QString> secrets;
    std::optional<SyncSecretStoreError::Reason> failure;
};

// Records every event and hands out the records the test put in `records` for the pending saves
// of the engine's state.
class RecordingDelegate final : public SyncEngineDelegate {
public:
    QCoro::Task<void> handleEvent(SyncEvent event, SyncEngine& engine) override;
    QCoro::Task<std::optional<SyncRecordZoneChangeBatch>>
    nextRecordZoneChangeBatch(SyncSendChangesContext context, SyncEngine& engine) override;

    template <typename Event> std::vector<Event> eventsOf() const {
        std::vector<Event> found;
        for (const SyncEvent& event : events) {
            if (const Event* match = std::get_if<Event>(&event)) {
                found.push_back(*match);
            }
        }
        return found;
    }
    // Every record of every fetched-record-zone-changes event, and every deletion.
    std::vector<SyncRecord> fetchedRecords() const;
    std::vector<SyncRecordID> fetchedDeletions() const;
    std::vector<SyncRecord> savedRecords() const;
    std::vector<SyncFailedRecordSave> failedRecordSaves() const;

    std::vector<SyncEvent> events;
    std::map<QString, SyncRecord> records; // by record name
    std::optional<SyncEngineStateSerialization> lastState;
    int batchRequests = 0;
};

inline const QString membershipZone = QStringLiteral("ChannelMembership");

// A record of the shape membership sync uses, in the membership zone.
SyncRecord membershipLikeRecord(const QUuid& id, qint64 version, const QString& displayName);
SyncRecordID recordIDOf(const QUuid& id);
// The same record with other field values, keeping identity and server fields.
SyncRecord withVersion(SyncRecord record, qint64 version, const QString& displayName);

WebDAVSyncTiming manualTiming();

// One computer: its settings, account, container, delegate and engine.
struct SyncComputer {
    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<SyncAccount> account;
    std::shared_ptr<WebDAVSyncContainer> container;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<SyncEngine> engine;

    // Makes the engine (again) with the given state.
    void makeEngine(std::optional<SyncEngineStateSerialization> state = std::nullopt);
    // Queues a save of the membership zone and of `record`, which the delegate then hands out.
    void queueSave(const SyncRecord& record);
    void send();
    void fetch();
};

// A computer signed in to the collection at `collectionURL`, without asking the server (so with
// any password).
SyncComputer makeComputer(const QString& collectionURL, const QString& userName,
                          const QString& password,
                          const ChannelTransferConfiguration& configuration,
                          WebDAVSyncTiming timing = manualTiming(),
                          QObject* activationSource = nullptr);
// A computer signed in to the server's collection (with `password`, the server's by default).
SyncComputer makeComputer(const WebDAVTestServer& server,
                          std::optional<QString> password = std::nullopt,
                          WebDAVSyncTiming timing = manualTiming(),
                          QObject* activationSource = nullptr);

// One line per event, naming records and errors, for failure messages.
QString describeEvents(const std::vector<SyncEvent>& events);

// Captures the log lines of the sync category while it lives.
class SyncLogCapture {
public:
    SyncLogCapture();
    ~SyncLogCapture();
    SyncLogCapture(const SyncLogCapture&) = delete;
    SyncLogCapture& operator=(const SyncLogCapture&) = delete;

    QStringList lines() const;
};

} // namespace orrisweave::test_support
