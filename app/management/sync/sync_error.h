#pragma once

#include "app/management/sync/sync_record.h"
#include "core/model/described_error.h"

#include <QString>
#include <optional>

namespace orrisweave {

// A failure of the sync service, named by the cloud database's published error codes, which the
// sync coordinator tells apart. It may carry the seconds the server asked to wait before trying
// again and, for a save that lost against a newer version, the server's copy of the record.
class SyncError final : public DescribedError {
public:
    enum class Code : int {
        internalError = 1,
        networkUnavailable = 3,
        networkFailure = 4,
        badContainer = 5,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        notAuthenticated = 9,
        unknownItem = 11,
        invalidArguments = 12,
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        operationCancelled = 20,
        zoneBusy = 23,
        quotaExceeded = 25,
        zoneNotFound = 26,
        accountTemporarilyUnavailable = 36,
    };

    // `detail` is added to the description; it never holds a secret.
    explicit SyncError(Code code, QString detail = {},
                       std::optional<double> retryAfterSeconds = std::nullopt);
    // serverRecordChanged carrying the server's copy.
    static SyncError serverRecordChanged(SyncRecord serverRecord);

    Code code() const { return code_; }
    int codeValue() const { return static_cast<int>(code_); }
    const QString& detail() const { return detail_; }
    // What the server's Retry-After asked for, at most a day.
    const std::optional<double>& retryAfterSeconds() const { return retryAfterSeconds_; }
    const std::optional<SyncRecord>& serverRecord() const { return serverRecord_; }

    // Whether the same request may succeed later as it is: the network, the service, its rate
    // limit, the sign-in, the account's availability, a busy zone, a cancelled operation. A save
    // that failed so stays pending.
    bool isRetryable() const;

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;

    // The code's name ("zoneNotFound"), for logs and test output.
    static QString codeName(Code code);

private:
    Code code_;
    QString detail_;
    std::optional<double> retryAfterSeconds_;
    std::optional<SyncRecord> serverRecord_;
};

} // namespace orrisweave
