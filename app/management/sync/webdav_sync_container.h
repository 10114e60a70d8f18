#pragma once

#include "app/management/sync/sync_account.h"
#include "app/management/sync/sync_engine.h"
#include "app/management/sync/webdav_session.h"
#include "core/network/transfer_configuration.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

namespace orrisweave {

// When a WebDAV sync engine works by itself. Tests shorten the waits or turn the timing off.
struct WebDAVSyncTiming {
    // A fetch this often (and at start and when the application becomes active).
    std::chrono::milliseconds pollInterval = std::chrono::minutes(5);
    // A send this long after changes were added to the state.
    std::chrono::milliseconds sendDelay = std::chrono::seconds(2);
    // After a failed send or a server's request to wait, nothing is sent or fetched by the
    // engine's own timing for at least this long (or as long as the server asked).
    std::chrono::milliseconds failureDelay = std::chrono::seconds(60);
    // How long to wait for a weak tag of a fresh write to turn strong.
    std::chrono::milliseconds weakEntityTagWait = std::chrono::milliseconds(1100);
    // A server that stalls fails the request (a transient network failure) after these.
    WebDAVTimeouts requestTimeouts;
    // Whether the engine works by itself at all; without, only explicit fetches and sends run.
    bool automatic = true;
};

// The sync service over the WebDAV collection of the configured account: the account's status,
// its identity (a UUID in a file at the collection's root, made once by the first computer and
// read by every other), and engines over its zones. Lives on the main thread.
class WebDAVSyncContainer final : public SyncContainer,
                                  public std::enable_shared_from_this<WebDAVSyncContainer> {
public:
    // `activationSource` is the application object whose applicationStateChanged signal tells
    // the engines to fetch; none watches nothing.
    static std::shared_ptr<WebDAVSyncContainer> create(std::shared_ptr<SyncAccount> account,
                                                       ChannelTransferConfiguration configuration,
                                                       WebDAVSyncTiming timing,
                                                       QObject* activationSource);
    // The application's: its account (SyncAccount::application), the transfers' starting point
    // (the system's certificates, plus any a test run adds), the standard timing, and the
    // application object as the source of activations.
    static std::shared_ptr<WebDAVSyncContainer>
    application(const ChannelTransferConfiguration& transfer = {});
    ~WebDAVSyncContainer() override;

    // noAccount without an account or without its password; restricted for an account whose
    // stored address or user name could never have been signed in with; couldNotDetermine
    // without a secret service; temporarilyUnavailable when it refuses access.
    QCoro::Task<SyncAccountStatus> accountStatus() override;
    // Reads the account's identity file, or makes it (If-None-Match: *) when there is none.
    // Throws SyncError: notAuthenticated without a usable account or when the server refuses the
    // credentials, badContainer when the collection is missing or its identity file unreadable.
    QCoro::Task<QString> userRecordName() override;
    std::shared_ptr<SyncEngine>
    makeEngine(std::optional<SyncEngineStateSerialization> stateSerialization,
               std::weak_ptr<SyncEngineDelegate> delegate) override;

    // For the engines.
    struct Access {
        SyncAccountStatus status = SyncAccountStatus::noAccount;
        // Present when available.
        std::optional<WebDAVSession> session;
    };
    QCoro::Task<Access> access(TaskCancellationHandle cancellation);
    // The identity of the session's account, remembered until the account changes.
    QCoro::Task<QString> accountID(WebDAVSession session);
    const WebDAVSyncTiming& timing() const { return timing_; }
    const std::shared_ptr<SyncAccount>& account() const { return account_; }
    QObject* activationSource() const { return activationSource_; }

private:
    WebDAVSyncContainer(std::shared_ptr<SyncAccount> account,
                        ChannelTransferConfiguration configuration, WebDAVSyncTiming timing,
                        QObject* activationSource);
    void forgetAccount();

    std::shared_ptr<SyncAccount> account_;
    ChannelTransferConfiguration configuration_;
    WebDAVSyncTiming timing_;
    QPointer<QObject> activationSource_;
    // Remembered for the account under `rememberedKey_`.
    std::optional<QString> rememberedKey_;
    std::optional<QString> rememberedPassword_;
    std::optional<QString> rememberedAccountID_;
    QObject receiver_;
};

} // namespace orrisweave
