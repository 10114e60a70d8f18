#pragma once

#include "app/shell/reader_toolbar_source_handler.h"
#include "app/shell/reader_toolbar_sources.h"
#include "core/network/cancellation.h"
#include "core/network/download_progress.h"
#include "core/network/file_downloader.h"
#include "core/reading/download_row.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWidget;

namespace orrisweave {

// Asks the user where a download goes.
class ReaderDownloadDestinationSelecting {
public:
    virtual ~ReaderDownloadDestinationSelecting() = default;

    // The chosen file, or none when the user declines. `window` is the window the question
    // belongs to, or null for a free-standing one.
    virtual QCoro::Task<std::optional<QUrl>> select(QString fileName, QPointer<QWidget> window) = 0;

protected:
    ReaderDownloadDestinationSelecting() = default;
};

// The window's file transfers: one per file of a Channel, kept, with its outcome, until the user
// dismisses it. Transfers outlive the interface that started them. The toolbar's Downloads button
// counts them through ReaderToolbarDownloads. Main thread only.
class ReaderDownloadService final : public QObject, public ReaderToolbarDownloads {
    Q_OBJECT
public:
    // Posted on the default notification centre after every change of the transfers.
    static const QString didChange;

    struct Choosing {
        friend bool operator==(const Choosing&, const Choosing&) = default;
    };
    struct Downloading {
        ChannelDownloadProgress progress;
        friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    struct Completed {
        QUrl file;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Failed {
        QString message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    using State = std::variant<Downloading, Completed, Failed, Choosing, Cancelled>;

    struct Transfer {
        ChannelDownloadRow row;
        QUuid attempt;
        std::optional<QString> channelName;
        State state;

        // Choosing a destination or downloading.
        bool isActive() const;
    };

    ReaderDownloadService(std::shared_ptr<ReaderDownloadDestinationSelecting> destinationSelector,
                          std::shared_ptr<ChannelFileDownloading> downloader,
                          QObject* parent = nullptr);
    ~ReaderDownloadService() override;

    // Asks for a destination and downloads the row there; ignored while its transfer is active.
    // A finished transfer of the same file is replaced and keeps its place in the order.
    void startDownload(const ChannelDownloadRow& row, QPointer<QWidget> window,
                       std::optional<QString> channelName);
    // Stops the identity's running transfer; its state follows once the transfer notices.
    void cancelDownload(const ChannelDownloadRow::Identity& id);
    // Forgets a finished transfer; an active one stays.
    void dismissDownload(const ChannelDownloadRow::Identity& id);

    int activeTransferCount() const override;
    int unseenFailureCount() const override;
    void markTransfersSeen() override;
    void setTransfersChangedHandler(std::function<void()> handler) override;
    const QHash<ChannelDownloadRow::Identity, Transfer>& transfers() const { return transfers_; }
    // Identities in the order of their first start.
    const QList<ChannelDownloadRow::Identity>& order() const { return order_; }
    const Transfer* transfer(const ChannelDownloadRow::Identity& id) const;
    bool hasRunningTask(const ChannelDownloadRow::Identity& id) const {
        return tasks_.contains(id);
    }

    // The name proposed in the save dialog: the sanitised file name, with an extension from the
    // file type or, for the kinds of file where it matters, from the address when it has none.
    static QString suggestedDownloadFileName(const ChannelDownloadRow& row);

private:
    static QCoro::Task<void>
    runTransfer(QPointer<ReaderDownloadService> service,
                std::shared_ptr<ReaderDownloadDestinationSelecting> selector,
                std::shared_ptr<ChannelFileDownloading> downloader, ChannelDownloadRow row,
                QPointer<QWidget> window, QUuid attempt, TaskCancellationHandle cancellation);
    void applyTransferState(const ChannelDownloadRow::Identity& id, const QUuid& attempt,
                            State state);
    void applyTransferProgress(const ChannelDownloadRow::Identity& id, const QUuid& attempt,
                               const ChannelDownloadProgress& progress);
    ChannelDownloadProgressHandler reportTransferProgress(const ChannelDownloadRow::Identity& id,
                                                          const QUuid& attempt);
    void finishTask(const ChannelDownloadRow::Identity& id, const QUuid& attempt);
    void postChange();

    std::shared_ptr<ReaderDownloadDestinationSelecting> destinationSelector_;
    std::shared_ptr<ChannelFileDownloading> downloader_;
    QHash<ChannelDownloadRow::Identity, Transfer> transfers_;
    QList<ChannelDownloadRow::Identity> order_;
    // The cancellation of each running transfer task, with the attempt it runs.
    struct RunningTask {
        QUuid attempt;
        TaskCancellationHandle cancellation;
    };
    QHash<ChannelDownloadRow::Identity, RunningTask> tasks_;
    // The attempts that failed since the transfer list was last seen.
    QSet<QUuid> unseenFailures_;
    ReaderToolbarSourceHandler toolbarHandler_;
};

} // namespace orrisweave
