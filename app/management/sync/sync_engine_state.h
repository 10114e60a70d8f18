#pragma once

#include "app/management/sync/sync_record.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orrisweave {

// A zone the engine is to create on the server (creating one that exists is no change).
struct SyncPendingZoneSave {
    SyncZoneID zoneID;

    friend bool operator==(const SyncPendingZoneSave&, const SyncPendingZoneSave&) = default;
};

// A record the engine is to upload; the record itself is asked for when it is sent.
struct SyncPendingRecordSave {
    SyncRecordID recordID;

    friend bool operator==(const SyncPendingRecordSave&, const SyncPendingRecordSave&) = default;
};

// What the engine has seen of one zone on the server: the change token of its fetches.
struct SyncZoneChangeToken {
    // The identity written into the zone when it was made (none for a zone without one).
    std::optional<QUuid> incarnation;
    // The server's tag of the file holding that identity, so it is read again only on change.
    std::optional<QString> incarnationTag;
    // Record file name -> the server's tag as last listed or, where the listing gives none, what
    // identifies the bytes it lists (see listingFingerprint).
    std::map<QString, QString> recordTags;

    friend bool operator==(const SyncZoneChangeToken&, const SyncZoneChangeToken&) = default;
};

// The engine's state as JSON bytes, which the engine's owner keeps and hands to the next engine.
class SyncEngineStateSerialization {
public:
    explicit SyncEngineStateSerialization(QByteArray jsonData) : jsonData_(std::move(jsonData)) {}

    const QByteArray& jsonData() const { return jsonData_; }

    friend bool operator==(const SyncEngineStateSerialization&,
                           const SyncEngineStateSerialization&) = default;

private:
    QByteArray jsonData_;
};

// The state of a sync engine that outlives it: the account it belongs to, the change tokens of
// its zones, and the changes still to be sent, in the order they were first added (adding a
// change that is pending already keeps its place).
class SyncEngineState {
public:
    SyncEngineState() = default;

    // The state in `serialization`; throws SyncError invalidArguments when it holds none.
    static SyncEngineState decode(const SyncEngineStateSerialization& serialization);
    SyncEngineStateSerialization serialization() const;

    const std::vector<SyncPendingZoneSave>& pendingDatabaseChanges() const {
        return pendingZoneSaves_;
    }
    const std::vector<SyncPendingRecordSave>& pendingRecordZoneChanges() const {
        return pendingRecordSaves_;
    }
    void addPendingDatabaseChanges(const std::vector<SyncPendingZoneSave>& changes);
    void removePendingDatabaseChanges(const std::vector<SyncPendingZoneSave>& changes);
    void addPendingRecordZoneChanges(const std::vector<SyncPendingRecordSave>& changes);
    void removePendingRecordZoneChanges(const std::vector<SyncPendingRecordSave>& changes);

    // The account the state belongs to; none before an account was first seen.
    const std::optional<QString>& accountID() const { return accountID_; }
    void setAccountID(std::optional<QString> accountID);

    // Change tokens by zone name.
    const std::map<QString, SyncZoneChangeToken>& zoneTokens() const { return zoneTokens_; }
    std::optional<SyncZoneChangeToken> zoneToken(const QString& zoneName) const;
    void setZoneToken(const QString& zoneName, SyncZoneChangeToken token);

    // Whether the account's server refuses a PUT whose If-Match or If-None-Match: * fails;
    // none until it was tried.
    const std::optional<bool>& conditionsHonoured() const { return conditionsHonoured_; }
    void setConditionsHonoured(std::optional<bool> honoured);

    // Forgets the account, what its server was found to do, the tokens and the pending changes.
    void reset();

    // Called after every change (not after decode), so the engine can keep and act on it.
    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }

private:
    void changed() const;

    std::optional<QString> accountID_;
    std::optional<bool> conditionsHonoured_;
    std::map<QString, SyncZoneChangeToken> zoneTokens_;
    std::vector<SyncPendingZoneSave> pendingZoneSaves_;
    std::vector<SyncPendingRecordSave> pendingRecordSaves_;
    std::function<void()> changeHandler_;
};

} // namespace orrisweave
