#pragma once

#include "core/model/described_error.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace orrisweave {

// A failure of installing, refreshing or keeping a Channel, with the fixed message a user sees.
class ChannelInstallationError final : public DescribedError {
public:
    enum class Case {
        httpStatus,
        identityChanged,
        invalidStorage,
        notInstalled,
        contentUnavailable,
        storageProhibited,
    };

    // The server answered with a status the operation cannot use.
    static ChannelInstallationError httpStatus(qint64 statusCode);
    // The address now serves another Channel than `expected`.
    static ChannelInstallationError identityChanged(const QUuid& expected, const QUuid& actual);
    // The saved Channels, or a change to them, are not valid; `reason` says what.
    static ChannelInstallationError invalidStorage(QString reason);
    static ChannelInstallationError notInstalled(const QUuid& channelID);
    // The Channel is followed, but its content has not been downloaded on this computer.
    static ChannelInstallationError contentUnavailable(const QUuid& channelID);
    // The response carried Cache-Control "no-store".
    static ChannelInstallationError storageProhibited();

    Case errorCase() const { return case_; }
    // The status of httpStatus; 0 for the other cases.
    qint64 statusCode() const { return statusCode_; }
    // The expected id of identityChanged, the Channel of notInstalled and contentUnavailable;
    // null for the other cases.
    const QUuid& channelID() const { return first_; }
    // The actual id of identityChanged; null for the other cases.
    const QUuid& actualChannelID() const { return second_; }
    // The reason of invalidStorage; empty for the other cases.
    const QString& reason() const { return reason_; }

    QString errorDescription() const override;

    // The same case with equal payloads.
    friend bool operator==(const ChannelInstallationError& a, const ChannelInstallationError& b);

private:
    ChannelInstallationError(Case errorCase, qint64 statusCode, QUuid first, QUuid second,
                             QString reason);

    Case case_;
    qint64 statusCode_ = 0;
    QUuid first_;
    QUuid second_;
    QString reason_;
};

} // namespace orrisweave
