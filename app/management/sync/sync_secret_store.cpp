#include "app/management/sync/sync_secret_store.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

SyncSecretStoreError::SyncSecretStoreError(Reason reason, QString detail)
    : reason_(reason), detail_(std::move(detail)) {}

QString SyncSecretStoreError::errorDescription() const {
    QString text;
    switch (reason_) {
    case Reason::unavailable:
        text = u"No secret service is available to keep the sync password."_s;
        break;
    case Reason::accessDenied:
        text = u"The secret service did not allow access to the sync password."_s;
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
