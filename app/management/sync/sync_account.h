#pragma once

#include "app/management/sync/sync_secret_store.h"
#include "app/management/sync/sync_sign_in_check.h"
#include "core/model/described_error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace orrisweave {

// A sign-in that cannot be made; nothing was changed.
class SyncAccountError final : public DescribedError {
public:
    enum class Reason {
        invalidAddress,  // not an https address with a host, or one with a user, query or fragment
        invalidUserName, // empty, or holding a colon or a control character
        emptyPassword,
        settingsNotWritten,
    };

    explicit SyncAccountError(Reason reason);

    Reason reason() const { return reason_; }
    QString errorDescription() const override;

private:
    Reason reason_;
};

// The account as kept in the settings: the address of the WebDAV collection and the user name.
struct SyncAccountConfiguration {
    // As stored; a usable one is an https address with a host, without a user, password, query
    // or fragment, ending in "/".
    QString collectionAddress;
    QString userName;

    bool isUsable() const;
    // Where the password is kept: "<userName>@<collectionAddress>".
    QString secretKey() const;

    friend bool operator==(const SyncAccountConfiguration&,
                           const SyncAccountConfiguration&) = default;
};

// The cloud account of membership sync: the collection address and user name in the settings
// ("sync/collectionURL", "sync/userName"), the password only in the secret store. An account is
// kept only once its server accepted it. Signing in to another collection or as another user
// replaces the account; signing out removes it. Lives on the main thread.
class SyncAccount final : public QObject {
    Q_OBJECT

public:
    SyncAccount(std::shared_ptr<QSettings> settings, std::shared_ptr<SyncSecretStore> secrets,
                std::shared_ptr<SyncSignInCheck> signInCheck);
    ~SyncAccount() override;

    // The application's account over its settings and the desktop's Secret Service, checking
    // sign-ins against the WebDAV server with the application's transfer configuration: one
    // object for the whole process while anybody holds it, so that the sign-in dialog and the
    // sync engines see the same changes.
    static std::shared_ptr<SyncAccount> application();

    // The configured account; none when the settings hold no address or no user name.
    std::optional<SyncAccountConfiguration> configuration() const;
    // The password of the configured account; none without an account or without a password.
    // Throws SyncSecretStoreError.
    QCoro::Task<std::optional<QString>> password() const;

    // Checks the account (the address may be given without its final "/"), asks the server
    // whether it takes it, then keeps the password, then the settings, and forgets the password
    // of a replaced account. Throws SyncAccountError, SyncSignInError or SyncSecretStoreError,
    // having changed nothing; and TaskCancelledError, having kept nothing, once `cancellation`
    // is cancelled before the account is kept (the server's answer is not waited for).
    QCoro::Task<void> signIn(QString collectionAddress, QString userName, QString password,
                             TaskCancellationHandle cancellation = {});
    // Removes the account from the settings and its password from the secret store (a failure
    // of the latter is logged, not thrown: the account is gone either way).
    QCoro::Task<void> signOut();

    // "https://host/dav" -> "https://host/dav/"; throws SyncAccountError invalidAddress.
    static QString checkedCollectionAddress(const QString& address);

    // Whether the account's server was found to refuse a write whose If-Match or If-None-Match
    // fails, as the sync engine tried it; none until tried, and again after the account changed.
    std::optional<bool> serverChecksConcurrentChanges() const { return serverChecks_; }
    void setServerChecksConcurrentChanges(std::optional<bool> checks);

Q_SIGNALS:
    // The account was signed in, replaced or signed out.
    void changed();
    void serverChecksConcurrentChangesChanged();

private:
    std::shared_ptr<QSettings> settings_;
    std::shared_ptr<SyncSecretStore> secrets_;
    std::shared_ptr<SyncSignInCheck> signInCheck_;
    std::optional<bool> serverChecks_;
};

} // namespace orrisweave
