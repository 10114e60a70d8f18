/*
 * Turns the code of a sync failure into what its users need: whether to try again, a sentence to
 * show, an optional hint and a name for logs. Each method switches on the code by itself, so a new
 * code has to be placed in each switch by hand. The detail text reaches only the description, and
 * neither the server's wait nor its record influences any result here.
 */
#include "app/management/sync/sync_error.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

// Leaves serverRecord_ empty, even when the code is serverRecordChanged, so a reader of that code
// must still test for the record.
SyncError::SyncError(Code code, QString detail, std::optional<double> retryAfterSeconds)
    : code_(code), detail_(std::move(detail)), retryAfterSeconds_(retryAfterSeconds) {}

SyncError SyncError::serverRecordChanged(SyncRecord serverRecord) {
    SyncError error(Code::serverRecordChanged);
    // The public constructor takes no record, so the factory fills the private member before the
    // error is handed out.
    error.serverRecord_ = std::move(serverRecord);
    return error;
}

bool SyncError::isRetryable() const {
    // A code that is not listed counts as final: zoneBusy gives true, quotaExceeded false.
    // notAuthenticated is listed although its recovery hint asks the user to act.
    switch (code_) {
    case Code::networkUnavailable:
    case Code::networkFailure:
    case Code::serviceUnavailable:
    case Code::requestRateLimited:
    case Code::notAuthenticated:
    case Code::operationCancelled:
    case Code::zoneBusy:
    case Code::accountTemporarilyUnavailable:
        return true;
    default:
        return false;
    }
}

QString SyncError::errorDescription() const {
    QString text;
    // Names every code and has no default, which lets a compiler that checks switches point out a
    // code added later. A value outside the enumeration would leave the text empty.
    switch (code_) {
    case Code::internalError:
        text = u"Sync failed because of an unexpected answer from the sync server."_s;
        break;
    case Code::networkUnavailable:
        text = u"The sync server cannot be reached."_s;
        break;
    case Code::networkFailure:
        text = u"The connection to the sync server failed."_s;
        break;
    case Code::badContainer:
        text = u"The sync folder cannot be used."_s;
        break;
    case Code::serviceUnavailable:
        text = u"The sync server is not available at the moment."_s;
        break;
    case Code::requestRateLimited:
        text = u"The sync server asked to wait before syncing again."_s;
        break;
    case Code::notAuthenticated:
        text = u"The sync server did not accept the user name and password."_s;
        break;
    case Code::unknownItem:
        text = u"A synced Channel record no longer exists on the sync server."_s;
        break;
    case Code::invalidArguments:
        text = u"Sync was given data it cannot use."_s;
        break;
    case Code::serverRecordChanged:
        text = u"A synced Channel record was changed on another computer."_s;
        break;
    case Code::serverRejectedRequest:
        text = u"The sync server refused the request."_s;
        break;
    case Code::operationCancelled:
        text = u"Sync was cancelled."_s;
        break;
    case Code::zoneBusy:
        text = u"The sync folder is busy."_s;
        break;
    case Code::quotaExceeded:
        text = u"The sync server has no room left."_s;
        break;
    case Code::zoneNotFound:
        text = u"The folder of synced Channels is missing on the sync server."_s;
        break;
    case Code::accountTemporarilyUnavailable:
        text = u"The sync account is not available at the moment."_s;
        break;
    }
    // The detail follows the full stop: networkFailure with "timed out" gives "The connection to
    // the sync server failed. (timed out)". The test keeps empty brackets out when there is no
    // detail.
    if (!detail_.isEmpty()) {
        text += u" ("_s + detail_ + u")"_s;
    }
    return text;
}

std::optional<QString> SyncError::recoverySuggestion() const {
    switch (code_) {
    case Code::notAuthenticated:
        return u"Check the user name and password of the sync account."_s;
    case Code::badContainer:
        return u"Check the address of the sync account's folder."_s;
    // These are the codes isRetryable accepts, less two: notAuthenticated has its own hint above,
    // and operationCancelled gets none. A change to one list usually concerns the other.
    case Code::networkUnavailable:
    case Code::networkFailure:
    case Code::serviceUnavailable:
    case Code::requestRateLimited:
    case Code::zoneBusy:
    case Code::accountTemporarilyUnavailable:
        return u"Sync tries again later."_s;
    default:
        // No hint is a normal result, as for quotaExceeded or zoneNotFound, so callers must be
        // ready for an empty optional.
        return std::nullopt;
    }
}

QString SyncError::codeName(Code code) {
    switch (code) {
    case Code::internalError:
        return u"internalError"_s;
    case Code::networkUnavailable:
        return u"networkUnavailable"_s;
    case Code::networkFailure:
        return u"networkFailure"_s;
    case Code::badContainer:
        return u"badContainer"_s;
    case Code::serviceUnavailable:
        return u"serviceUnavailable"_s;
    case Code::requestRateLimited:
        return u"requestRateLimited"_s;
    case Code::notAuthenticated:
        return u"notAuthenticated"_s;
    case Code::unknownItem:
        return u"unknownItem"_s;
    case Code::invalidArguments:
        return u"invalidArguments"_s;
    case Code::serverRecordChanged:
        return u"serverRecordChanged"_s;
    case Code::serverRejectedRequest:
        return u"serverRejectedRequest"_s;
    case Code::operationCancelled:
        return u"operationCancelled"_s;
    case Code::zoneBusy:
        return u"zoneBusy"_s;
    case Code::quotaExceeded:
        return u"quotaExceeded"_s;
    case Code::zoneNotFound:
        return u"zoneNotFound"_s;
    case Code::accountTemporarilyUnavailable:
        return u"accountTemporarilyUnavailable"_s;
    }
    // Reached only by a number cast to Code that no enumerator has, such as 2; the function still
    // returns a usable name.
    return u"unknown"_s;
}

} // namespace orrisweave
