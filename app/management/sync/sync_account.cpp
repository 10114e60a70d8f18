/*
 * Keeps one cloud account in two places: address and user name in the settings, the password in
 * the secret store under a key built from both. A sign-in passes the local checks, then the
 * server's, then writes the password and last the settings; a cancellation or settings failure
 * found after the password write is undone before the error is thrown. Signing in and out both
 * clear what was learned about the server before changed() goes out, so listeners never read the
 * former server's answer.
 */
#include "app/management/sync/sync_account.h"

#include "app/management/sync/keychain_secret_store.h"
#include "app/management/sync/sync_log.h"
#include "core/model/channel_url.h"
#include "core/model/contract_error.h"
#include "core/model/url_policy.h"
#include "core/network/transfer_configuration_environment.h"

#include <QSettings>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Both keys lie in the "sync" group, so removing that group clears the whole account at once.
const QString collectionURLKey = u"sync/collectionURL"_s;
const QString userNameKey = u"sync/userName"_s;

// With Basic authentication the user name "a:b" and the password "pw" would travel as "a:b:pw",
// which the server splits at the first colon into user "a" and password "b:pw".
bool isUsableUserName(const QString& userName) {
    if (userName.isEmpty()) {
        return false;
    }
    // Basic authentication joins user name and password with a colon.
    return std::none_of(userName.begin(), userName.end(), [](QChar character) {
        return character == u':' || character.category() == QChar::Other_Control;
    });
}

// Removes a password that is no longer needed; a failure is logged, the account goes on without.
QCoro::Task<void> forgetSecret(std::shared_ptr<SyncSecretStore> secrets, QString key) {
    // Only the store's own error is swallowed; anything else thrown reaches the awaiting caller.
    // The parameters are taken by value so that the store and key live in the coroutine while it
    // is suspended.
    try {
        co_await secrets->deleteSecret(std::move(key));
    } catch (const SyncSecretStoreError& error) {
        qCWarning(syncLog) << "A password of a former sync account stays in the secret service:"
                           << error.errorDescription();
    }
}

} // namespace

SyncAccountError::SyncAccountError(Reason reason) : reason_(reason) {}

QString SyncAccountError::errorDescription() const {
    switch (reason_) {
    case Reason::invalidAddress:
        return u"The sync folder address must be an https address without a user name, "
               u"password, query or fragment."_s;
    case Reason::invalidUserName:
        return u"The user name must not be empty and must not contain a colon."_s;
    case Reason::emptyPassword:
        return u"The password must not be empty."_s;
    case Reason::settingsNotWritten:
        return u"The sync account could not be saved in the settings."_s;
    }
    // Reached only for a value outside the enumeration; without a default case, compilers can
    // point out a reason that has no text.
    return {};
}

bool SyncAccountConfiguration::isUsable() const {
    try {
        return SyncAccount::checkedCollectionAddress(collectionAddress) == collectionAddress &&
               isUsableUserName(userName);
    } catch (const SyncAccountError&) {
        return false;
    }
}

QString SyncAccountConfiguration::secretKey() const {
    return userName + u'@' + collectionAddress;
}

SyncAccount::SyncAccount(std::shared_ptr<QSettings> settings,
                         std::shared_ptr<SyncSecretStore> secrets,
                         std::shared_ptr<SyncSignInCheck> signInCheck)
    : settings_(std::move(settings)), secrets_(std::move(secrets)),
      signInCheck_(std::move(signInCheck)) {}

SyncAccount::~SyncAccount() = default;

std::shared_ptr<SyncAccount> SyncAccount::application() {
    // Main thread only, as every user of the account.
    static std::weak_ptr<SyncAccount> shared;
    // The static pointer is weak, so it keeps nothing alive: once the last holder lets go the
    // account is destroyed, and the next call builds a new one from the settings.
    std::shared_ptr<SyncAccount> account = shared.lock();
    if (!account) {
        account = std::make_shared<SyncAccount>(
            std::make_shared<QSettings>(u"Orrisweave"_s, u"Orrisweave"_s),
            std::make_shared<KeychainSecretStore>(),
            std::make_shared<WebDAVSignInCheck>(transferConfigurationFromEnvironment()));
        shared = account;
    }
    return account;
}

// Reads the settings at each call and caches nothing. A missing key reads as an empty string, so
// it counts the same as an empty value. The address is not checked here; isUsable does that.
std::optional<SyncAccountConfiguration> SyncAccount::configuration() const {
    const QString address = settings_->value(collectionURLKey).toString();
    const QString userName = settings_->value(userNameKey).toString();
    if (address.isEmpty() || userName.isEmpty()) {
        return std::nullopt;
    }
    return SyncAccountConfiguration{address, userName};
}

QCoro::Task<std::optional<QString>> SyncAccount::password() const {
    const std::optional<SyncAccountConfiguration> account = configuration();
    if (!account) {
        co_return std::nullopt;
    }
    // The local pointer keeps the store alive while the coroutine is suspended, and nothing of
    // this object is used after the await.
    const std::shared_ptr<SyncSecretStore> secrets = secrets_;
    QString key = account->secretKey();
    std::optional<QString> password = co_await secrets->readSecret(std::move(key));
    co_return password;
}

QString SyncAccount::checkedCollectionAddress(const QString& address) {
    const std::optional<ChannelURL> url = ChannelURL::parse(address.trimmed());
    if (!url || url->query() || url->path().isEmpty()) {
        throw SyncAccountError(SyncAccountError::Reason::invalidAddress);
    }
    // A policy failure is turned into invalidAddress, so callers meet the same error whichever
    // check refused the address.
    try {
        ChannelURLPolicy::validate(*url);
    } catch (const ChannelContractError&) {
        throw SyncAccountError(SyncAccountError::Reason::invalidAddress);
    }
    QString text = url->absoluteString();
    // With and without the final slash must give one text, otherwise the same collection would
    // have two secret keys and isUsable would refuse the stored address.
    if (!text.endsWith(u'/')) {
        text += u'/';
    }
    return text;
}

QCoro::Task<void> SyncAccount::signIn(QString collectionAddress, QString userName, QString password,
                                      TaskCancellationHandle cancellation) {
    // From here on the checked address in `account` is used, not the one typed, so the server is
    // asked about exactly the address that is stored. All local checks come before the request.
    SyncAccountConfiguration account{checkedCollectionAddress(collectionAddress), userName};
    if (!isUsableUserName(userName)) {
        throw SyncAccountError(SyncAccountError::Reason::invalidUserName);
    }
    if (password.isEmpty()) {
        throw SyncAccountError(SyncAccountError::Reason::emptyPassword);
    }
    // Nothing is kept that the server did not take: a refused account would only fail later,
    // out of sight.
    const std::shared_ptr<SyncSignInCheck> signInCheck = signInCheck_;
    QCoro::Task<void> checking = signInCheck->check(*ChannelURL::parse(account.collectionAddress),
                                                    userName, password, cancellation);
    co_await std::move(checking);
    // Nobody waits for a sign-in given up meanwhile: it must not start sync out of sight.
    throwIfCancelled(cancellation);
    // Read only after the server answered: other main-thread code may have changed the account
    // while this was suspended.
    const std::optional<SyncAccountConfiguration> previous = configuration();
    const std::shared_ptr<SyncSecretStore> secrets = secrets_;
    QString key = account.secretKey();
    // An equal key means that the write below overwrites the present account's password, so the
    // old one is read first and can be put back. Another account's password stays under its own
    // key until the new account is kept.
    const bool replacesItsOwnPassword = previous && previous->secretKey() == key;
    std::optional<QString> formerSecret;
    if (replacesItsOwnPassword) {
        formerSecret = co_await secrets->readSecret(key);
    }
    QString secret = std::move(password);
    // The password goes first, so the settings do not name the new account before its password is
    // stored.
    co_await secrets->writeSecret(key, std::move(secret));
    // Cancellation may arrive during the write, so it is looked at again, and only once: the same
    // answer decides whether the settings are written and whether they need undoing.
    const bool givenUp = cancellation && cancellation->isCancelled();
    if (!givenUp) {
        settings_->setValue(collectionURLKey, account.collectionAddress);
        settings_->setValue(userNameKey, account.userName);
        // Writes the settings out now, so that status() below tells whether this worked.
        settings_->sync();
    }
    if (givenUp || settings_->status() != QSettings::NoError) {
        // The settings are put back only if they were touched. Without a previous account the
        // whole group is removed.
        if (!givenUp) {
            if (previous) {
                settings_->setValue(collectionURLKey, previous->collectionAddress);
                settings_->setValue(userNameKey, previous->userName);
            } else {
                settings_->remove(u"sync"_s);
            }
        }
        // The key gets its former password back. If it had none, the new entry is deleted.
        if (formerSecret) {
            QString restored = std::move(*formerSecret);
            co_await secrets->writeSecret(key, std::move(restored));
        } else {
            co_await forgetSecret(secrets, std::move(key));
        }
        // Cancellation is reported ahead of the settings failure, also when it came during the
        // undoing.
        throwIfCancelled(cancellation);
        throw SyncAccountError(SyncAccountError::Reason::settingsNotWritten);
    }
    setServerChecksConcurrentChanges(std::nullopt);
    Q_EMIT changed();
    // The old password goes last, once the settings name the new account. With an equal key it
    // must stay, because that entry now holds the new password.
    if (previous && !replacesItsOwnPassword) {
        QString previousKey = previous->secretKey();
        co_await forgetSecret(secrets, std::move(previousKey));
    }
}

QCoro::Task<void> SyncAccount::signOut() {
    // Taken before the settings are cleared, since the key of the password cannot be built
    // afterwards.
    const std::optional<SyncAccountConfiguration> previous = configuration();
    settings_->remove(u"sync"_s);
    settings_->sync();
    setServerChecksConcurrentChanges(std::nullopt);
    // Emitted before the password is deleted, so listeners see the account gone without waiting
    // for the secret store.
    Q_EMIT changed();
    if (!previous) {
        co_return;
    }
    QString previousKey = previous->secretKey();
    const std::shared_ptr<SyncSecretStore> secrets = secrets_;
    co_await forgetSecret(secrets, std::move(previousKey));
}

// None, true and false are three different values: going from none to false is a change and is
// signalled, while setting none again is silent.
void SyncAccount::setServerChecksConcurrentChanges(std::optional<bool> checks) {
    if (serverChecks_ != checks) {
        serverChecks_ = checks;
        Q_EMIT serverChecksConcurrentChangesChanged();
    }
}

} // namespace orrisweave
