#pragma once

#include "app/interface-views/reader_download_service.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

class QFrame;
class QProgressBar;
class QToolButton;

namespace orrisweave {

class ReaderRowLabel;

// A file's name on one line, cut in the middle when it does not fit, so that both its start and
// its extension stay in view.
class DownloadFileNameLabel final : public QLabel {
    Q_OBJECT
public:
    explicit DownloadFileNameLabel(QWidget* parent = nullptr);

    // The name as drawn `width` pixels wide.
    QString shownText(int width) const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One transfer of the activity list: name, progress, state (in the secondary colour, at most
// three lines) and the state's action, over a separator line.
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
    // The button's action; `outcome` (how the transfer ended, if it has) describes it.
    void configureTransferAction(const QString& icon, const QString& title, const QString& fileName,
                                 const QString& outcome);
    void showProgress(const ReaderDownloadService::Transfer& transfer);

    DownloadFileNameLabel* name_;
    ReaderRowLabel* status_;
    QProgressBar* progress_;
    QToolButton* action_;
    QFrame* separator_;
    QPointer<ReaderDownloadService> service_;
    ChannelDownloadRow::Identity id_;
    WindowProvider destinationWindow_;
};

// A transfer's state as its row says it: "Downloaded", "Failed: " and the reason, and so on.
QString transferStatusText(const ReaderDownloadService::State& state);

// Shows a file selected in the desktop's file manager, or opens its folder when there is none.
void revealDownloadedFile(const QUrl& file);

} // namespace orrisweave
