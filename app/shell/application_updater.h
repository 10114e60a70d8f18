#pragma once

#include "app/shell/update_feed.h"
#include "core/network/transfer_configuration.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace orrisweave {

// Checks the signed update feed and tells the user about a newer release. It never downloads or
// runs anything: the dialog only opens the release page in the browser. Main thread only.
class ApplicationUpdateController final : public QObject {
    Q_OBJECT

public:
    ApplicationUpdateController(ApplicationUpdateSettings settings, QString currentVersion,
                                ChannelTransferConfiguration transfer = {});

    // False while a check runs.
    bool canCheckForUpdates() const { return !checking_; }
    // Fetches the feed and its signature, and shows the outcome in a window-modal dialog over
    // `parent` (a dialog of its own when there is none).
    void checkForUpdates(QWidget* parent);
    // The release the feed offers when it is newer than this build; none when this build is
    // current. Throws ApplicationUpdateError.
    QCoro::Task<std::optional<ApplicationUpdateFeed>> fetchNewerRelease();

Q_SIGNALS:
    // The dialog of a finished check is up.
    void checkFinished();

private:
    QCoro::Task<> runCheck(QPointer<QWidget> parent);
    QCoro::Task<QByteArray> fetch(const ChannelURL& url, qint64 limit);

    ApplicationUpdateSettings settings_;
    QString currentVersion_;
    ChannelTransferConfiguration transfer_;
    bool checking_ = false;
};

// Owns the "Check for Updates…" item of the application menu. Updates are off in test runs, when
// ORRISWEAVE_DISABLE_APP_UPDATES is "1", and when the build carries no usable configuration; the
// item is then present and disabled.
class ApplicationUpdater final : public QObject {
    Q_OBJECT

public:
    ApplicationUpdater(const QProcessEnvironment& environment, ApplicationUpdateSettings settings,
                       QString currentVersion, ChannelTransferConfiguration transfer = {});

    // Puts the item into `menu` (after its first item), or retargets the one already there.
    void installUpdateMenuItem(QMenu* menu);
    void checkForUpdates(QWidget* parent = nullptr);
    bool isUpdateItemEnabled() const;
    ApplicationUpdateController* controller() const { return controller_.get(); }

private:
    void refreshItem();

    std::unique_ptr<ApplicationUpdateController> controller_;
    QPointer<QAction> item_;
};

} // namespace orrisweave
