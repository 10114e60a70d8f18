/*
 * Carries each download from the click to its outcome. startDownload records a transfer and a
 * cancellable task under the row's identity, then runs the runTransfer coroutine, which waits for
 * a destination and then for the downloader. Results and progress come back through
 * applyTransferState, which ends in postChange for the toolbar and the notification centre. The
 * coroutine holds the service only through a QPointer and looks at it again after each wait, since
 * the service may be gone by then. A fresh attempt id per start ties every late result to the run
 * that made it, so an old run cannot overwrite a newer one.
 */
#include "app/interface-views/reader_download_service.h"

#include "app/interface-views/download_file_types.h"
#include "core/model/described_error.h"
#include "core/model/notification_center.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "core/network/download_destination.h"
#include "core/network/download_file_name.h"

#include <QFileInfo>
#include <QMetaObject>
#include <exception>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The text after the last "." of the last path component, when there is any.
QString pathExtension(const QString& path) {
    // Cutting to the last component first keeps a dot in a folder name from counting:
    // "v1.2/readme" gives nothing, while "a/b.tar.gz" gives "gz".
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return {};
    }
    // A name that ends in a dot yields an empty string, which callers treat like no extension.
    return name.mid(dot + 1);
}

QString withExtension(const QString& name, const QString& extension) {
    // The joined name is sanitised as a whole, because the extension can come from the download
    // address.
    return ChannelDownloadFileName::sanitize(name + u'.' + extension);
}

// How a transfer ended when it threw: a cancellation of either kind is no failure.
ReaderDownloadService::State stateAfter(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind an exception_ptr is found. The clauses are tried from top
    // to bottom, so the particular types must stay above std::exception and the catch-all.
    try {
        std::rethrow_exception(failure);
    } catch (const TaskCancelledError&) {
        return ReaderDownloadService::Cancelled{};
    } catch (const URLError& error) {
        // A cancellation can also surface as a network error with this code. Without the check it
        // would be listed, and counted as unseen, like a real failure.
        if (error.code() == URLError::Code::cancelled) {
            return ReaderDownloadService::Cancelled{};
        }
        return ReaderDownloadService::Failed{error.errorDescription()};
    } catch (const DescribedError& error) {
        return ReaderDownloadService::Failed{error.errorDescription()};
    } catch (const std::exception& error) {
        return ReaderDownloadService::Failed{QString::fromUtf8(error.what())};
    } catch (...) {
        return ReaderDownloadService::Failed{u"The download failed."_s};
    }
}

} // namespace

const QString ReaderDownloadService::didChange = u"ReaderDownloadService.didChange"_s;

bool ReaderDownloadService::Transfer::isActive() const {
    return std::holds_alternative<Downloading>(state) || std::holds_alternative<Choosing>(state);
}

ReaderDownloadService::ReaderDownloadService(
    std::shared_ptr<ReaderDownloadDestinationSelecting> destinationSelector,
    std::shared_ptr<ChannelFileDownloading> downloader, QObject* parent)
    : QObject(parent), destinationSelector_(std::move(destinationSelector)),
      downloader_(std::move(downloader)) {}

ReaderDownloadService::~ReaderDownloadService() {
    // The tasks see the service gone and stop; their downloads stop too.
    for (const RunningTask& task : std::as_const(tasks_)) {
        task.cancellation->cancel();
    }
}

void ReaderDownloadService::startDownload(const ChannelDownloadRow& row, QPointer<QWidget> window,
                                          std::optional<QString> channelName) {
    const ChannelDownloadRow::Identity id = row.id;
    // The guard keeps a second click from opening another dialog for a file that is still being
    // chosen or downloaded.
    if (const Transfer* existing = transfer(id); existing != nullptr && existing->isActive()) {
        return;
    }
    // Names this run alone. The identity stays the same when a file is downloaded again, so it
    // cannot tell a late report of the old run from one of the new.
    const QUuid attempt = QUuid::createUuid();
    // Only an unknown identity is appended, so order_ never holds one twice and a restarted file
    // keeps its place.
    if (!transfers_.contains(id)) {
        order_.append(id);
    }
    transfers_.insert(id, Transfer{row, attempt, std::move(channelName), Choosing{}});
    TaskCancellationHandle cancellation = TaskCancellation::create();
    // Must be stored before runTransfer is called: a QCoro task starts running at once, and
    // finishTask looks for this entry at the end. It also replaces an entry left by a run that has
    // posted its final state but has not yet reached finishTask.
    tasks_.insert(id, RunningTask{attempt, cancellation});
    postChange();
    runTransfer(QPointer<ReaderDownloadService>(this), destinationSelector_, downloader_, row,
                std::move(window), attempt, std::move(cancellation));
}

void ReaderDownloadService::cancelDownload(const ChannelDownloadRow::Identity& id) {
    const auto task = tasks_.constFind(id);
    if (task != tasks_.constEnd()) {
        // Only asks for the stop. The entry stays in tasks_ and the transfer keeps its state until
        // runTransfer sees the cancellation and reports it.
        task->cancellation->cancel();
    }
}

void ReaderDownloadService::dismissDownload(const ChannelDownloadRow::Identity& id) {
    if (const Transfer* existing = transfer(id); existing != nullptr && existing->isActive()) {
        return;
    }
    // For an identity that is not known both removals do nothing, yet a change is still posted.
    transfers_.remove(id);
    order_.removeAll(id);
    postChange();
}

int ReaderDownloadService::activeTransferCount() const {
    int count = 0;
    for (const Transfer& transfer : transfers_) {
        count += transfer.isActive() ? 1 : 0;
    }
    return count;
}

int ReaderDownloadService::unseenFailureCount() const {
    int count = 0;
    for (const Transfer& transfer : transfers_) {
        // Counting goes over the transfers and not over unseenFailures_, so the attempt of a
        // dismissed or restarted transfer may remain in the set without being counted.
        count += std::holds_alternative<Failed>(transfer.state) &&
                         unseenFailures_.contains(transfer.attempt)
                     ? 1
                     : 0;
    }
    return count;
}

void ReaderDownloadService::markTransfersSeen() {
    // Clears only the marks; the transfers themselves stay Failed in the list.
    unseenFailures_.clear();
}

void ReaderDownloadService::setTransfersChangedHandler(std::function<void()> handler) {
    toolbarHandler_.setHandler(std::move(handler));
}

const ReaderDownloadService::Transfer*
ReaderDownloadService::transfer(const ChannelDownloadRow::Identity& id) const {
    const auto found = transfers_.constFind(id);
    // Points into the hash, so it is valid only until transfers_ is next changed. Use it before
    // anything that inserts, removes or posts a change.
    return found == transfers_.constEnd() ? nullptr : &*found;
}

// Tries three sources in turn: the extension the name already has, the preferred one of the
// declared type, then the one in the address. A name "report" whose declared type prefers "pdf"
// becomes "report.pdf"; if none of them helps, the name goes out without an extension.
QString ReaderDownloadService::suggestedDownloadFileName(const ChannelDownloadRow& row) {
    const QString name = ChannelDownloadFileName::sanitize(row.fileName);
    if (!pathExtension(name).isEmpty()) {
        return name;
    }
    if (row.fileType) {
        const QString declared = row.fileType->trimmed();
        if (!declared.isEmpty()) {
            if (std::optional<QString> type = DownloadFileTypes::typeNamed(declared)) {
                const QString extension = DownloadFileTypes::preferredExtension(*type);
                // A declared type that is unknown, or known without a preferred extension, falls
                // through to the address.
                if (!extension.isEmpty()) {
                    return withExtension(name, extension);
                }
            }
        }
    }
    // Only the path is examined, so a dot in the query of the address is never taken for an
    // extension.
    const QString urlExtension = pathExtension(row.url.toQUrl().path());
    const std::optional<QString> urlType = DownloadFileTypes::typeForExtension(urlExtension);
    if (urlType && DownloadFileTypes::isWorthKeepingExtension(*urlType)) {
        return withExtension(name, urlExtension);
    }
    return name;
}

QCoro::Task<void>
ReaderDownloadService::runTransfer(QPointer<ReaderDownloadService> service,
                                   std::shared_ptr<ReaderDownloadDestinationSelecting> selector,
                                   std::shared_ptr<ChannelFileDownloading> downloader,
                                   ChannelDownloadRow row, QPointer<QWidget> window, QUuid attempt,
                                   TaskCancellationHandle cancellation) {
    // The coroutine is static and takes its arguments by value, so they live in its own frame and
    // stay valid even when the service is destroyed during a wait.
    const ChannelDownloadRow::Identity id = row.id;
    QString name = suggestedDownloadFileName(row);
    QPointer<QWidget> owner = window;
    const std::optional<QUrl> chosen = co_await selector->select(std::move(name), std::move(owner));
    // The service may have been destroyed while the question was open; nothing is left to update
    // then.
    if (service.isNull()) {
        co_return;
    }
    if (!chosen) {
        service->applyTransferState(id, attempt, Cancelled{});
        service->finishTask(id, attempt);
        co_return;
    }
    std::exception_ptr failure;
    try {
        // A cancelDownload made while the destination was being chosen takes effect here, before
        // the downloader is called. It stands inside the try so that its exception is turned into
        // a state like one from the downloader.
        cancellation->throwIfCancelled();
        ChannelDownloadDestination destination(*chosen);
        // Shows the download at zero bytes before the downloader starts. applyTransferProgress
        // accepts reports only in this state, so it has to come first.
        service->applyTransferState(id, attempt, Downloading{ChannelDownloadProgress(0)});
        ChannelURL source = row.url;
        ChannelDownloadProgressHandler progress = service->reportTransferProgress(id, attempt);
        co_await downloader->download(std::move(source), std::move(destination),
                                      std::move(progress), cancellation);
    } catch (...) {
        // Kept rather than handled on the spot, so that success and failure both pass the check
        // below that the service still exists.
        failure = std::current_exception();
    }
    if (service.isNull()) {
        co_return;
    }
    if (failure) {
        service->applyTransferState(id, attempt, stateAfter(failure));
    } else {
        service->applyTransferState(id, attempt, Completed{*chosen});
    }
    // Comes after the final state, so during that state's notice hasRunningTask is still true for
    // this identity.
    service->finishTask(id, attempt);
}

void ReaderDownloadService::applyTransferState(const ChannelDownloadRow::Identity& id,
                                               const QUuid& attempt, State state) {
    const auto found = transfers_.find(id);
    // Drops the result of a run whose transfer was removed or has been replaced by a newer
    // attempt.
    if (found == transfers_.end() || found->attempt != attempt) {
        return;
    }
    // Marked before the change is posted, so that a handler asking for unseenFailureCount already
    // gets this failure.
    if (std::holds_alternative<Failed>(state)) {
        unseenFailures_.insert(attempt);
    }
    found->state = std::move(state);
    // Handlers may start or dismiss transfers from here, so the iterator must not be used after
    // this call.
    postChange();
}

void ReaderDownloadService::applyTransferProgress(const ChannelDownloadRow::Identity& id,
                                                  const QUuid& attempt,
                                                  const ChannelDownloadProgress& progress) {
    const Transfer* current = transfer(id);
    if (current == nullptr || current->attempt != attempt) {
        return;
    }
    const auto* shown = std::get_if<Downloading>(&current->state);
    // Reports are queued, so one can arrive after the final state and must not bring Downloading
    // back. A smaller count is dropped as well: with 500 bytes shown, a report of 300 changes
    // nothing.
    if (shown == nullptr || progress.receivedBytes < shown->progress.receivedBytes) {
        return;
    }
    std::optional<qint64> total = progress.expectedBytes;
    // A report without a total keeps the one already known: 500 of 1000 followed by a bare 600
    // shows 600 of 1000.
    if (!total) {
        total = shown->progress.expectedBytes;
    }
    applyTransferState(id, attempt,
                       Downloading{ChannelDownloadProgress(progress.receivedBytes, total)});
}

ChannelDownloadProgressHandler
ReaderDownloadService::reportTransferProgress(const ChannelDownloadRow::Identity& id,
                                              const QUuid& attempt) {
    // Applied from the event loop, never inside the downloader's own call; a report that
    // arrives after the service is gone is dropped with it.
    QPointer<ReaderDownloadService> service(this);
    // Captures copies of the id and attempt, because the downloader keeps the handler long after
    // the references passed in have ended.
    return [service, id, attempt](const ChannelDownloadProgress& progress) {
        if (service.isNull()) {
            return;
        }
        QMetaObject::invokeMethod(
            service.data(),
            [service, id, attempt, progress] {
                if (!service.isNull()) {
                    service->applyTransferProgress(id, attempt, progress);
                }
            },
            Qt::QueuedConnection);
    };
}

void ReaderDownloadService::finishTask(const ChannelDownloadRow::Identity& id,
                                       const QUuid& attempt) {
    // A handler of the final state's notice may already have started the file again.
    const auto task = tasks_.constFind(id);
    if (task != tasks_.constEnd() && task->attempt == attempt) {
        tasks_.erase(task);
    }
}

void ReaderDownloadService::postChange() {
    // The changes to transfers_ in startDownload, dismissDownload and applyTransferState all end
    // here, after the data is updated, so listeners can read the new state directly.
    toolbarHandler_.noteChange();
    NotificationCenter::defaultCenter().post(didChange, this);
}

} // namespace orrisweave
