#pragma once

#include "core/model/described_error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace orrisweave {

// The desktop's secret service could not be used.
class SyncSecretStoreError final : public DescribedError {
public:
    enum class Reason {
        unavailable,  // there is no secret service
        accessDenied, // the service refused (a locked keyring, the user said no)
        noKeyring,    // the service runs but has no keyring (collection) to keep secrets in
        failed,       // anything else
    };

    // `detail` is the service's own message; it never holds the secret.
    SyncSecretStoreError(Reason reason, QString detail);

    // The error a secret service's failure stands for: a message naming a collection that does
    // not exist means there is no keyring.
    static SyncSecretStoreError fromServiceFailure(QString detail);

    Reason reason() const { return reason_; }
    QString errorDescription() const override;
    // Why, in plain words, as one sentence; the service's own message only when nothing plainer
    // can be said.
    QString plainReason() const;

private:
    Reason reason_;
    QString detail_;
};

// Where the sync account's password is kept: the desktop's secret service in the application,
// a map in memory in tests.
class SyncSecretStore {
public:
    virtual ~SyncSecretStore() = default;

    // The secret under `key`; none when there is none. Throws SyncSecretStoreError.
    virtual QCoro::Task<std::optional<QString>> readSecret(QString key) = 0;
    // Keeps `secret` under `key`, replacing any earlier one. Throws SyncSecretStoreError.
    virtual QCoro::Task<void> writeSecret(QString key, QString secret) = 0;
    // Removes the secret under `key`; when there is none nothing happens. Throws
    // SyncSecretStoreError.
    virtual QCoro::Task<void> deleteSecret(QString key) = 0;

protected:
    SyncSecretStore() = default;
    SyncSecretStore(const SyncSecretStore&) = default;
    SyncSecretStore& operator=(const SyncSecretStore&) = default;
};

} // namespace orrisweave
