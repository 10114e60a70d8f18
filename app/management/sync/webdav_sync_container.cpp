/*
 * Turns the configured account into WebDAV sessions for the engines and finds the identity that
 * stands for the account's collection. access() checks the account, reads its password and builds
 * a session, which accountID() uses to read or create the identity file. Both keep what they learn
 * in fields tied to the account's secret key, and forgetAccount() empties these when the account
 * reports a change. Such a change can come during a co_await, so both compare the account or key
 * again before they store a result.
 */
#include "app/management/sync/webdav_sync_container.h"

#include "app/management/sync/sync_log.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_sync_engine.h"
#include "core/model/uuid_text.h"

#include <QCoreApplication>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qint64 longestAccountIDFile = 4096;

// Only a refusal by the secret store counts as passing; the other reasons leave the status
// undetermined. The switch has no default, so a compiler can point out a reason that is added
// later.
SyncAccountStatus statusForStoreError(const SyncSecretStoreError& error) {
    switch (error.reason()) {
    case SyncSecretStoreError::Reason::accessDenied:
        return SyncAccountStatus::temporarilyUnavailable;
    case SyncSecretStoreError::Reason::unavailable:
    case SyncSecretStoreError::Reason::noKeyring:
    case SyncSecretStoreError::Reason::failed:
        break;
    }
    return SyncAccountStatus::couldNotDetermine;
}

// Trimming drops the newline that accountID() writes after the UUID. The upper-case form makes
// files that differ only in case give the same identity, which the engine compares as text.
// Anything but a UUID gives none.
std::optional<QString> readAccountID(const QByteArray& body) {
    const std::optional<QUuid> uuid = parseUUIDText(QString::fromUtf8(body).trimmed());
    if (!uuid) {
        return std::nullopt;
    }
    return upperCaseUUIDText(*uuid);
}

} // namespace

// The constructor is private because the container must be owned by a shared_ptr: its coroutines
// and makeEngine() call shared_from_this().
std::shared_ptr<WebDAVSyncContainer>
WebDAVSyncContainer::create(std::shared_ptr<SyncAccount> account,
                            ChannelTransferConfiguration configuration, WebDAVSyncTiming timing,
                            QObject* activationSource) {
    return std::shared_ptr<WebDAVSyncContainer>(new WebDAVSyncContainer(
        std::move(account), std::move(configuration), timing, activationSource));
}

std::shared_ptr<WebDAVSyncContainer>
WebDAVSyncContainer::application(const ChannelTransferConfiguration& transfer) {
    return create(SyncAccount::application(), transfer, {}, QCoreApplication::instance());
}

WebDAVSyncContainer::WebDAVSyncContainer(std::shared_ptr<SyncAccount> account,
                                         ChannelTransferConfiguration configuration,
                                         WebDAVSyncTiming timing, QObject* activationSource)
    : account_(std::move(account)), configuration_(std::move(configuration)), timing_(timing),
      activationSource_(activationSource) {
    // The connection ends with receiver_, which is the last member and so is destroyed first,
    // before the fields that the lambda clears.
    QObject::connect(account_.get(), &SyncAccount::changed, &receiver_,
                     [this] { forgetAccount(); });
}

WebDAVSyncContainer::~WebDAVSyncContainer() = default;

void WebDAVSyncContainer::forgetAccount() {
    rememberedKey_.reset();
    rememberedPassword_.reset();
    rememberedAccountID_.reset();
}

QCoro::Task<WebDAVSyncContainer::Access>
WebDAVSyncContainer::access(TaskCancellationHandle cancellation) {
    const std::optional<SyncAccountConfiguration> account = account_->configuration();
    if (!account) {
        co_return Access{SyncAccountStatus::noAccount, std::nullopt};
    }
    // This must turn away every address that ChannelURL::parse() cannot read, as the parsed result
    // is dereferenced below without a check.
    if (!account->isUsable()) {
        co_return Access{SyncAccountStatus::restricted, std::nullopt};
    }
    const QString key = account->secretKey();
    // A different key means a different account, so the password and identity of the old one go
    // before the new key is noted. With the same key both are reused.
    if (rememberedKey_ != key) {
        forgetAccount();
        rememberedKey_ = key;
    }
    if (!rememberedPassword_) {
        // A failed read is not remembered, so the next call asks the secret store again.
        std::optional<SyncAccountStatus> failure;
        std::optional<QString> password;
        try {
            password = co_await account_->password();
        } catch (const SyncSecretStoreError& error) {
            qCWarning(syncLog) << "The sync password cannot be read:" << error.errorDescription();
            failure = statusForStoreError(error);
        }
        if (failure) {
            co_return Access{*failure, std::nullopt};
        }
        // The account may have been changed or removed while the password was being read. The
        // password then belongs to the old configuration and must not be stored or paired with the
        // new one.
        if (!password || account_->configuration() != account) {
            co_return Access{SyncAccountStatus::noAccount, std::nullopt};
        }
        rememberedPassword_ = std::move(password);
    }
    ChannelURL collection = *ChannelURL::parse(account->collectionAddress);
    co_return Access{SyncAccountStatus::available,
                     WebDAVSession(std::move(collection), account->userName, *rememberedPassword_,
                                   configuration_, std::move(cancellation),
                                   timing_.requestTimeouts)};
}

QCoro::Task<QString> WebDAVSyncContainer::accountID(WebDAVSession session) {
    if (rememberedAccountID_) {
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        QString remembered = *rememberedAccountID_;
        co_return remembered;
    }
    // Taken before the first wait, to tell at the end whether the identity still belongs to the
    // remembered account.
    const std::optional<QString> key = rememberedKey_;
    const ChannelURL url = session.url(webdav_layout::accountIDFileName.toString());
    // Two rounds are enough for the usual race: GET answers 404, PUT answers 412 because another
    // computer was faster, and the second GET reads that computer's file. If the second round also
    // ends in 412, the error after the loop is thrown.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const WebDAVResponse found = co_await session.get(url, longestAccountIDFile);
        std::optional<QString> accountID;
        if (found.statusCode == 200) {
            accountID = readAccountID(found.body);
            if (!accountID) {
                throw SyncError(SyncError::Code::badContainer,
                                u"the account identity file of the sync folder cannot be read"_s);
            }
        } else if (found.statusCode == 404) {
            const QString fresh = upperCaseUUIDText(QUuid::createUuid());
            const QByteArray body = (fresh + u'\n').toUtf8();
            const QByteArray contentType = QByteArrayLiteral("text/plain; charset=utf-8");
            const std::optional<QString> newFileOnly;
            const WebDAVResponse made = co_await session.put(url, body, contentType, newFileOnly);
            if (made.statusCode == 409) {
                throw SyncError(SyncError::Code::badContainer, u"the sync folder does not exist"_s);
            }
            if (made.statusCode == 412) {
                continue; // another computer made it first: read that one
            }
            if (!made.isSuccess()) {
                throw syncErrorForStatus(made);
            }
            accountID = fresh;
        } else {
            throw syncErrorForStatus(found);
        }
        // After an account change the key differs or is empty, and the identity is returned to
        // this caller but not kept for the new account.
        if (rememberedKey_ == key) {
            rememberedAccountID_ = accountID;
        }
        co_return *accountID;
    }
    throw SyncError(SyncError::Code::badContainer,
                    u"the account identity file of the sync folder cannot be made"_s);
}

// The only wait here is for the secret store, so a password that the server would refuse still
// counts as available. `self` keeps the container alive across that wait.
QCoro::Task<SyncAccountStatus> WebDAVSyncContainer::accountStatus() {
    const std::shared_ptr<WebDAVSyncContainer> self = shared_from_this();
    TaskCancellationHandle uncancellable;
    const Access access = co_await self->access(std::move(uncancellable));
    co_return access.status;
}

QCoro::Task<QString> WebDAVSyncContainer::userRecordName() {
    const std::shared_ptr<WebDAVSyncContainer> self = shared_from_this();
    TaskCancellationHandle uncancellable;
    Access access = co_await self->access(std::move(uncancellable));
    if (access.status == SyncAccountStatus::noAccount) {
        throw SyncError(SyncError::Code::notAuthenticated, u"no sync account is signed in"_s);
    }
    if (access.status != SyncAccountStatus::available) {
        throw SyncError(SyncError::Code::accountTemporarilyUnavailable);
    }
    WebDAVSession session = std::move(*access.session);
    QString accountID = co_await self->accountID(std::move(session));
    co_return accountID;
}

// The engine holds the container by shared_ptr, while the container keeps no reference to the
// engine, so there is no ownership cycle.
std::shared_ptr<SyncEngine>
WebDAVSyncContainer::makeEngine(std::optional<SyncEngineStateSerialization> stateSerialization,
                                std::weak_ptr<SyncEngineDelegate> delegate) {
    return WebDAVSyncEngine::create(shared_from_this(), std::move(stateSerialization),
                                    std::move(delegate));
}

} // namespace orrisweave
