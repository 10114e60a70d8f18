#pragma once

#include "app/management/sync/sync_secret_store.h"
#include "app/management/sync/sync_sign_in_check.h"

#include <QHash>
#include <QStringList>

namespace orrisweave::test_support {

// Takes every account without asking a server, for tests of what follows a sign-in (a password
// changed on the server later looks just like a wrong one taken here). Records the addresses it
// was asked about.
class AcceptingSignInCheck final : public SyncSignInCheck {
public:
    QCoro::Task<void> check(ChannelURL collection, QString, QString,
                            TaskCancellationHandle) override {
        checked.append(collection.absoluteString());
        co_return;
    }

    QStringList checked;
};

// Secrets in a map, for the window's tests.
class MapSecretStore final : public SyncSecretStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override {
        std::optional<QString> secret;
        if (secrets.contains(key)) {
            secret = secrets.value(key);
        }
        co_return secret;
    }
    QCoro::Task<void> writeSecret(QString key, QString secret) override {
        secrets.insert(key, secret);
        co_return;
    }
    QCoro::Task<void> deleteSecret(QString key) override {
        secrets.remove(key);
        co_return;
    }

    QHash<QString, QString> secrets;
};

} // namespace orrisweave::test_support
