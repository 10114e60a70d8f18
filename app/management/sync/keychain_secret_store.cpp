/*
 * Keeps secrets in the system's keychain service through QtKeychain and turns its signal-based
 * jobs into coroutines. Each operation creates a job, hands it to runJob and reads the copied
 * outcome, since the job deletes itself. A missing entry counts as a normal answer when reading or
 * deleting; other failures become a SyncSecretStoreError.
 */
#include "app/management/sync/keychain_secret_store.h"

#include "core/network/cancellation.h"

#include <QCoreApplication>
#include <memory>
#include <qt6keychain/keychain.h>
#include <utility>

namespace orrisweave {

namespace {

// What a finished job left, copied out in its `finished` signal: the job deletes itself later.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
    TaskWakeup finished;
};

// Starts `job` (which deletes itself once finished) and returns once it has finished.
QCoro::Task<std::shared_ptr<JobOutcome>> runJob(QKeychain::Job* job) {
    // Shared by the signal handler, the queued wake-up and the waiting coroutine, so it lasts
    // until the last of them is done.
    auto outcome = std::make_shared<JobOutcome>();
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain file when the service is missing
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* done) {
        outcome->error = done->error();
        outcome->errorString = done->errorString();
        // Only a read job carries text; for writing and deleting it stays empty.
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
            outcome->text = read->textData();
        }
        // Woken from the event loop, so the caller never goes on inside the job's own signal.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [outcome] { outcome->finished.wake(); },
            Qt::QueuedConnection);
    });
    job->start();
    co_await outcome->finished.wait(nullptr);
    co_return outcome;
}

// Callers handle EntryNotFound where it is acceptable before they come here; this function never
// returns.
[[noreturn]] void throwStoreError(const JobOutcome& outcome) {
    switch (outcome.error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        throw SyncSecretStoreError(SyncSecretStoreError::Reason::unavailable, outcome.errorString);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        throw SyncSecretStoreError(SyncSecretStoreError::Reason::accessDenied, outcome.errorString);
    default:
        throw SyncSecretStoreError::fromServiceFailure(outcome.errorString);
    }
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::readSecret(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    const std::shared_ptr<JobOutcome> outcome = co_await runJob(job);
    // No entry gives an empty optional, while a stored empty text comes back as a value.
    if (outcome->error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (outcome->error != QKeychain::NoError) {
        throwStoreError(*outcome);
    }
    co_return outcome->text;
}

QCoro::Task<void> KeychainSecretStore::writeSecret(QString key, QString secret) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(secret);
    const std::shared_ptr<JobOutcome> outcome = co_await runJob(job);
    if (outcome->error != QKeychain::NoError) {
        throwStoreError(*outcome);
    }
}

QCoro::Task<void> KeychainSecretStore::deleteSecret(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    const std::shared_ptr<JobOutcome> outcome = co_await runJob(job);
    // Deleting a key that does not exist succeeds, so a repeated delete is harmless.
    if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound) {
        throwStoreError(*outcome);
    }
}

} // namespace orrisweave
