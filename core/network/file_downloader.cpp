#include "core/network/file_downloader.h"

#include "core/model/download_address_policy.h"
#include "core/model/file_error.h"
#include "core/model/url_error.h"
#include "core/network/download_error.h"
#include "core/network/http_transfer.h"
#include "core/network/staged_file.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace orrisweave {

namespace {

using std::chrono::steady_clock;

// A transfer that sends nothing for this long is given up; a large file may take far longer.
constexpr std::chrono::seconds requestTimeout(60);
constexpr std::chrono::milliseconds progressInterval(100);
// What the network library may hold for the staged file before it stops reading.
constexpr qint64 readBufferBytes = 1024 * 1024;
// A file may be of any size, but a compressed body that inflates past this at a ratio few real
// files reach is a bomb that would fill the disk from a small transfer.
constexpr qint64 decompressionCheckBytes = 64 * 1024 * 1024;

HTTPRedirectDecision followRedirect(int& redirects, const HTTPResponseHead& redirect,
                                    const std::optional<ChannelURL>& target) {
    if (++redirects > URLSessionChannelFileDownloader::maximumRedirects) {
        throw ChannelDownloadError::tooManyRedirects();
    }
    if (!target) {
        throw URLError(URLError::Code::badURL, redirect.url);
    }
    validateDownloadURL(target->absoluteString());
    return HTTPRedirectDecision::follow;
}

// Writes the final response's body into a staged file beside the destination, reporting
// progress as it goes. The staged file is made only for an accepted response.
class StagedDownloadBody final : public HTTPBodySink {
public:
    StagedDownloadBody(QString destinationPath, ChannelDownloadProgressHandler progress)
        : destinationPath_(std::move(destinationPath)), progress_(std::move(progress)) {}

    bool begin(const HTTPResponseHead& head) override {
        if (head.statusCode < 200 || head.statusCode > 299) {
            throw ChannelDownloadError::httpStatus(head.statusCode);
        }
        validateDownloadURL(head.url.absoluteString());
        expectedBytes_ = head.declaredContentLength();
        staged_ = std::make_unique<StagedDownloadFile>(destinationPath_);
        return true;
    }

    void append(QByteArrayView bytes) override {
        staged_->write(bytes);
        receivedBytes_ += bytes.size();
        reportProgress();
    }

    // The complete file; throws URLError badServerResponse when the transfer ended without one.
    StagedDownloadFile& stagedFile() {
        if (!staged_) {
            throw URLError(URLError::Code::badServerResponse);
        }
        return *staged_;
    }

private:
    void reportProgress() {
        const steady_clock::time_point now = steady_clock::now();
        const bool complete = expectedBytes_ && receivedBytes_ == *expectedBytes_;
        if (lastReport_ && now - *lastReport_ < progressInterval && !complete) {
            return;
        }
        lastReport_ = now;
        if (progress_) {
            progress_(ChannelDownloadProgress(receivedBytes_, expectedBytes_));
        }
    }

    QString destinationPath_;
    ChannelDownloadProgressHandler progress_;
    std::unique_ptr<StagedDownloadFile> staged_;
    qint64 receivedBytes_ = 0;
    std::optional<qint64> expectedBytes_;
    std::optional<steady_clock::time_point> lastReport_;
};

// Flushes, tags and places the staged file, but only over the very item the user chose: the
// destination is checked before the slow flush and again just before the rename.
void placeDownloadedFile(StagedDownloadFile& staged, const ChannelURL& source,
                         const ChannelDownloadDestination& destination,
                         const TaskCancellationHandle& cancellation) {
    destination.checkUnchanged();
    staged.finish(source.absoluteString());
    throwIfCancelled(cancellation);
    destination.checkUnchanged();
    if (destination.hadExistingFile()) {
        staged.place(destination.path(), StagedDownloadFile::Placement::replace);
        return;
    }
    try {
        staged.place(destination.path(), StagedDownloadFile::Placement::create);
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::fileWriteFileExists) {
            throw ChannelDownloadError::destinationChanged(); // it appeared after the check
        }
        throw;
    }
}

// Runs `work` on a thread of its own and resumes once it has ended, rethrowing what it threw.
// Keeps slow file work (flushing a large file) off the caller's event loop.
QCoro::Task<void> runOnWorkerThread(std::function<void()> work) {
    auto failure = std::make_shared<std::exception_ptr>();
    const std::unique_ptr<QThread, void (*)(QThread*)> thread(
        QThread::create([work = std::move(work), failure] {
            try {
                work();
            } catch (...) {
                *failure = std::current_exception();
            }
        }),
        [](QThread* ended) {
            ended->wait(); // also when the waiting task is destroyed unfinished
            delete ended;
        });
    TaskWakeup finished;
    QObject* context = QCoreApplication::instance();
    QObject::connect(
        thread.get(), &QThread::finished, context != nullptr ? context : thread.get(),
        [finished]() mutable { finished.wake(); }, Qt::QueuedConnection);
    thread->start();
    co_await finished.wait(nullptr);
    thread->wait();
    if (*failure) {
        std::rethrow_exception(*failure);
    }
}

} // namespace

URLSessionChannelFileDownloader::URLSessionChannelFileDownloader(
    ChannelTransferConfiguration configuration)
    : configuration_(std::move(configuration)) {}

QCoro::Task<void> URLSessionChannelFileDownloader::download(ChannelURL source,
                                                            ChannelDownloadDestination destination,
                                                            ChannelDownloadProgressHandler progress,
                                                            TaskCancellationHandle cancellation) {
    // Everything the transfer needs is copied before the first suspension.
    validateDownloadURL(source.absoluteString());
    auto body = std::make_shared<StagedDownloadBody>(destination.path(), std::move(progress));
    auto redirects = std::make_shared<int>(0);
    HTTPTransferOptions options{
        .configuration = configuration_,
        .totalTimeout = std::nullopt,
        .inactivityTimeout = requestTimeout,
        .redirectGuard =
            [redirects](const HTTPResponseHead& redirect, const std::optional<ChannelURL>& target) {
                return followRedirect(*redirects, redirect, target);
            },
        .cancellation = cancellation,
        .readBufferBytes = readBufferBytes,
        .decompressionCheckThreshold = decompressionCheckBytes,
    };
    HTTPTransferRequest request{.url = source};
    co_await performHTTPTransfer(std::move(request), std::move(options), body);
    throwIfCancelled(cancellation);
    StagedDownloadFile& staged = body->stagedFile();
    co_await runOnWorkerThread(
        [&] { placeDownloadedFile(staged, source, destination, cancellation); });
}

} // namespace orrisweave
