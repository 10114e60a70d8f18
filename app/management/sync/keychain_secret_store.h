#pragma once

#include "app/management/sync/sync_secret_store.h"

#include <QString>

namespace orrisweave {

// Secrets in the desktop's Secret Service, through QtKeychain, never in a file of ours. Jobs run
// on the calling (main) thread's event loop.
class KeychainSecretStore final : public SyncSecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("org.orrisweave.Reader"));

    QCoro::Task<std::optional<QString>> readSecret(QString key) override;
    QCoro::Task<void> writeSecret(QString key, QString secret) override;
    QCoro::Task<void> deleteSecret(QString key) override;

private:
    QString service_;
};

} // namespace orrisweave
