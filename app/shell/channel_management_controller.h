#pragma once

#include "app/management/channel_manager.h"
#include "app/management/channel_manager_values.h"
#include "core/model/channel_url.h"
#include "core/network/cancellation.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace orrisweave {

class ReaderSpinner;

// The add-Channel sheet: an address field, "Add Channel" and "Cancel". Closing it by the
// keyboard asks for cancelling as the Cancel button does; only its controller closes it.
class ChannelAddSheet final : public QDialog {
    Q_OBJECT

public:
    explicit ChannelAddSheet(QWidget* parent = nullptr);

    QLineEdit* addressField() const { return addressField_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // Turns while a Channel is being added.
    ReaderSpinner* progress() const { return progress_; }

    void reject() override;

Q_SIGNALS:
    void addRequested();
    void cancelRequested();

private:
    QLineEdit* addressField_;
    QPushButton* addButton_;
    QPushButton* cancelButton_;
    ReaderSpinner* progress_;
};

// Runs the user's ways of adding and removing Channels on the main window: the add sheet with
// its address check and installation, the links of the application's scheme (handled one at a
// time, only while no sheet is up and no installation runs), the removal sheet listing
// "name — address", and showing the Channel directory. Holds no Channel state of its own: the
// manager installs, selects and removes. Main thread only.
class ChannelManagementController final : public QObject {
    Q_OBJECT

public:
    // The sheet's result after a successful installation (0 when cancelled).
    static constexpr int addedResultCode = -1002;

    // `window` is the main window; sheets and alerts are attached to it.
    explicit ChannelManagementController(QWidget* window, QObject* parent = nullptr);
    ~ChannelManagementController() override;

    void setChannelManager(ChannelManager* manager) { channelManager_ = manager; }
    ChannelManager* channelManager() const { return channelManager_; }
    QWidget* window() const { return window_; }
    ChannelAddSheet* addChannelSheet() const { return addSheet_; }
    // Whether an installation started from the sheet has not been reset yet.
    bool isBusy() const { return installAttempt_.has_value(); }
    const QStringList& pendingChannelLinks() const { return pendingLinks_; }

    // Opens the add sheet, unless a sheet is up or an installation runs.
    void addChannel();
    // The same with the address filled in.
    void addChannelWithURL(const ChannelURL& url);
    // Checks the field's address and installs it (the sheet's button).
    void completeAddChannel();
    // Cancels a running installation and closes the sheet.
    void cancelAddChannel();
    // Asks which Channel to remove, then removes it.
    void deleteChannel();
    // Shows the public Channel directory.
    void browseChannels();
    // Queues the links (as handed over, oldest first) and handles what can be handled now.
    void openChannelLinks(const QStringList& links);
    // Handles queued links while no sheet is up and no installation runs.
    void processPendingChannelLinks();
    // Ends the busy state and resumes the link queue.
    void resetAddChannelSheet();

Q_SIGNALS:
    // An installation started from the sheet has ended, whatever its outcome.
    void installationEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct InstallAttempt {
        std::uint64_t id = 0;
        TaskCancellationHandle cancellation;
    };

    static QCoro::Task<void> runInstallation(QPointer<ChannelManagementController> controller,
                                             ChannelURL url, std::uint64_t attempt,
                                             TaskCancellationHandle cancellation);
    void finishInstallation(std::uint64_t attempt, const std::exception_ptr& error);
    // Removes the Channel chosen in the removal sheet; an error is presented in an alert.
    static QCoro::Task<void> runRemoval(QPointer<ChannelManagementController> controller,
                                        QUuid channelID);
    void setSheetBusy(bool busy);
    // After an alert on the sheet: typing goes on in the field, replacing what was refused.
    void focusAddressField();
    // An alert about the typed address; the field takes the focus back when it is dismissed.
    void refuseAddress(const QString& detail);
    // False when the queue must wait (a sheet is up, or a link opened one).
    bool handleLink(const QString& link);
    QComboBox* makeChannelList(const std::vector<Channel>& channels) const;

    QPointer<ChannelManager> channelManager_;
    QPointer<QWidget> window_;
    QPointer<ChannelAddSheet> addSheet_;
    std::optional<InstallAttempt> installAttempt_;
    std::uint64_t lastAttempt_ = 0;
    QStringList pendingLinks_;
    bool observesSheetEnd_ = false;
};

} // namespace orrisweave
