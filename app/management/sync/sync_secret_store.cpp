/*
 * Sorts failures of the secret service by reason and words them for people. fromServiceFailure
 * tells just two reasons apart from the message text; unavailable and accessDenied have to be
 * given to the constructor by whoever detects them. Both texts are worked out from the stored
 * reason and detail on each call.
 */
#include "app/management/sync/sync_secret_store.h"

#include <QRegularExpression>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

SyncSecretStoreError::SyncSecretStoreError(Reason reason, QString detail)
    : reason_(reason), detail_(std::move(detail)) {}

SyncSecretStoreError SyncSecretStoreError::fromServiceFailure(QString detail) {
    // The Secret Service answers a missing collection, such as the "login" keyring a desktop
    // without a keyring daemon's setup lacks, with D-Bus's "Object does not exist at path".
    static const QRegularExpression missingCollection(
        u"does not exist.*/org/freedesktop/secrets/(collection|aliases)/"_s);
    // The pattern needs both the phrase and, later on the same line, a collection or alias path:
    // "Object does not exist at path /org/freedesktop/secrets/collection/login" gives noKeyring,
    // while "Timeout was reached" gives failed.
    const Reason reason =
        missingCollection.match(detail).hasMatch() ? Reason::noKeyring : Reason::failed;
    // Moves the message only now, after the match above has read it.
    return SyncSecretStoreError(reason, std::move(detail));
}

QString SyncSecretStoreError::plainReason() const {
    switch (reason_) {
    case Reason::unavailable:
        return u"No keyring service is running on this desktop."_s;
    case Reason::accessDenied:
        return u"The keyring is locked or did not allow access."_s;
    case Reason::noKeyring:
        return u"The desktop has no keyring to keep passwords in; create a default keyring in "
               u"its passwords and keys application, then try again."_s;
    // The one reason without a sentence of its own; it leaves the switch to quote the service, or
    // to use a general sentence when there is no message.
    case Reason::failed:
        break;
    }
    return detail_.isEmpty() ? u"The keyring service failed."_s
                             : u"The keyring service answered: "_s + detail_;
}

QString SyncSecretStoreError::errorDescription() const {
    QString text;
    switch (reason_) {
    case Reason::unavailable:
        text = u"No secret service is available to keep the sync password."_s;
        break;
    case Reason::accessDenied:
        text = u"The secret service did not allow access to the sync password."_s;
        break;
    case Reason::noKeyring:
        text = u"The secret service has no keyring to keep the sync password in."_s;
        break;
    case Reason::failed:
        text = u"The secret service failed to handle the sync password."_s;
        break;
    }
    if (!detail_.isEmpty()) {
        text += u" ("_s + detail_ + u")"_s;
    }
    return text;
}

} // namespace orrisweave
