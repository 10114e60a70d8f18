#pragma once

#include "app/management/sync/webdav_session.h"
#include "core/model/channel_url.h"
#include "core/model/described_error.h"
#include "core/network/cancellation.h"
#include "core/network/transfer_configuration.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace orrisweave {

// Why the sync server did not take a sign-in. Nothing of the account was kept.
class SyncSignInError final : public DescribedError {
public:
    enum class Reason {
        credentialsRefused, // 401 or 403
        folderMissing,      // nothing at the address (404, 409, 410)
        notAFolder,         // the address names a file
        notWebDAV,          // not a WebDAV folder's answer (200, 405, 501, a redirect…)
        serverUnavailable,  // 429, 500, 502, 503, 504
        unreachable,        // no connection could be made
        connectionFailed,   // the connection failed (certificate, lost, timed out)
    };
    // What the user corrects to try again.
    enum class Field { address, password, none };

    // `detail` says what was answered ("HTTP status 404") or how the connection failed; it never
    // holds the password.
    SyncSignInError(Reason reason, QString detail);

    Reason reason() const { return reason_; }
    Field field() const;
    QString errorDescription() const override;

private:
    Reason reason_;
    QString detail_;
};

// Asks the sync server whether an account can be used, before anything of it is kept.
class SyncSignInCheck {
public:
    virtual ~SyncSignInCheck() = default;

    // Returns once the server showed the folder at `collection` to these credentials; throws
    // SyncSignInError otherwise, and TaskCancelledError once `cancellation` is cancelled (the
    // request is then given up).
    virtual QCoro::Task<void> check(ChannelURL collection, QString userName, QString password,
                                    TaskCancellationHandle cancellation) = 0;

protected:
    SyncSignInCheck() = default;
    SyncSignInCheck(const SyncSignInCheck&) = default;
    SyncSignInCheck& operator=(const SyncSignInCheck&) = default;
};

// The check against the WebDAV server itself: one PROPFIND of depth 0 on the folder's address,
// over the same transport and with the same credentials as sync; only a 207 Multi-Status that
// describes a folder is a yes. Lives on the main thread.
class WebDAVSignInCheck final : public SyncSignInCheck {
public:
    explicit WebDAVSignInCheck(ChannelTransferConfiguration configuration,
                               WebDAVTimeouts timeouts = signInTimeouts());

    QCoro::Task<void> check(ChannelURL collection, QString userName, QString password,
                            TaskCancellationHandle cancellation) override;

    // Shorter than sync's: somebody waits in the dialog.
    static WebDAVTimeouts signInTimeouts();

private:
    ChannelTransferConfiguration configuration_;
    WebDAVTimeouts timeouts_;
};

} // namespace orrisweave
