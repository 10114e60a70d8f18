#pragma once

#include "app/interface-views/reader_download_service.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace orrisweave {

// One transfer of the activity list: name, progress, state and the state's action.
class DownloadActivityRowView final : public QWidget {
    Q_OBJECT
public:
    using WindowProvider = std::function<QPointer<QWidget>()>;

    DownloadActivityRowView(ReaderDownloadService* service, ChannelDownloadRow::Identity id,
                            WindowProvider destinationWindow, QWidget* parent = nullptr);

    const ChannelDownloadRow::Identity& id() const { return id_; }
    void updateTransferRow(const ReaderDownloadService::Transfer& transfer);
    // Cancel, reveal or retry, by the transfer's state.
    void performAction();
    void dismissTransfer();

private:
    void configureTransferAction(const QString& icon, const QString& title,
                                 const QString& fileName);
    void showProgress(const ReaderDownloadService::Transfer& transfer);

    QLabel* name_;
    QLabel* status_;
    QProgressBar* progress_;
    QToolButton* action_;
    QPointer<ReaderDownloadService> service_;
    ChannelDownloadRow::Identity id_;
    WindowProvider destinationWindow_;
};

// Shows a file selected in the desktop's file manager, or opens its folder when there is none.
void revealDownloadedFile(const QUrl& file);

} // namespace orrisweave
