/*
 * Builds the errors of installing and refreshing a Channel and turns them into the sentences a
 * user reads. Static factories feed one constructor, each filling only the payload its case uses
 * and leaving the rest at 0, null or empty. The case then selects the message, while equality
 * looks at case and payload together.
 */
#include "core/network/installation_error.h"

#include <QStringBuilder>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

ChannelInstallationError::ChannelInstallationError(Case errorCase, qint64 statusCode, QUuid first,
                                                   QUuid second, QString reason)
    : case_(errorCase), statusCode_(statusCode), first_(first), second_(second),
      reason_(std::move(reason)) {}

ChannelInstallationError ChannelInstallationError::httpStatus(qint64 statusCode) {
    return {Case::httpStatus, statusCode, {}, {}, {}};
}
// The order matters: the expected id lands in first_ and the actual one in second_. Both have the
// same type, so a swap would compile and make channelID() report the wrong Channel.
ChannelInstallationError ChannelInstallationError::identityChanged(const QUuid& expected,
                                                                   const QUuid& actual) {
    return {Case::identityChanged, 0, expected, actual, {}};
}
ChannelInstallationError ChannelInstallationError::invalidStorage(QString reason) {
    return {Case::invalidStorage, 0, {}, {}, std::move(reason)};
}
ChannelInstallationError ChannelInstallationError::notInstalled(const QUuid& channelID) {
    return {Case::notInstalled, 0, channelID, {}, {}};
}
ChannelInstallationError ChannelInstallationError::contentUnavailable(const QUuid& channelID) {
    return {Case::contentUnavailable, 0, channelID, {}, {}};
}
ChannelInstallationError ChannelInstallationError::storageProhibited() {
    return {Case::storageProhibited, 0, {}, {}, {}};
}

QString ChannelInstallationError::errorDescription() const {
    switch (case_) {
    case Case::httpStatus:
        return u"The Channel server returned HTTP "_s % QString::number(statusCode_) %
               u". Check the address and try again."_s;
    case Case::identityChanged:
        return u"This address now returns a different Channel. The existing installation was "
               u"kept. Ask the publisher for the correct address."_s;
    case Case::invalidStorage:
        // The reason sits between a colon and a full stop, so it reads best as a phrase without
        // closing punctuation of its own.
        return u"Saved Channels could not be restored: "_s % reason_ %
               u". The saved file has been kept."_s;
    case Case::notInstalled:
        return u"This Channel is no longer installed."_s;
    case Case::contentUnavailable:
        return u"Channel content hasn\u2019t downloaded on this device yet."_s;
    case Case::storageProhibited:
        return u"This Channel server prohibits saving its response. The previous saved content "
               u"was kept."_s;
    }
    // Reached only when case_ holds none of the listed values. Without a default label, compilers
    // can warn about a newly added case that has no message.
    return {};
}

// Payloads a case does not use are equal by construction, so comparing every field amounts to
// comparing the payload the case carries.
bool operator==(const ChannelInstallationError& a, const ChannelInstallationError& b) {
    return a.case_ == b.case_ && a.statusCode_ == b.statusCode_ && a.first_ == b.first_ &&
           a.second_ == b.second_ && a.reason_ == b.reason_;
}

} // namespace orrisweave
