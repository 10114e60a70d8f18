#include "app/collections/reader_image_loader.h"

#include "app/collections/decode_image_data.h"
#include "app/collections/normalized_image_url.h"
#include "app/collections/url_session_reader_image_transport.h"
#include "core/model/task_cancelled_error.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace orrisweave {

namespace {

// A cache of 128 thumbnails at most, whatever their cost.
constexpr qsizetype cacheCountLimit = 128;

// What the worker thread hands back: the thumbnail or what the decoder threw.
struct DecodedImage {
    QImage image;
    std::exception_ptr failure;
};

QFuture<DecodedImage> decodeOnWorkerThread(QByteArray data, int pixelSize,
                                           const ReaderImageLimits& limits) {
    return QtConcurrent::run([data = std::move(data), pixelSize,
                              maximumBytes = limits.maximumResponseBytes,
                              maximumPixels = limits.maximumPixels] {
        try {
            return DecodedImage{decodeImageData(data, pixelSize, maximumBytes, maximumPixels), {}};
        } catch (...) {
            return DecodedImage{{}, std::current_exception()};
        }
    });
}

} // namespace

// The resume handle of one waiting load. It ends once, with an image or a failure, and the load
// resumes from the event loop, never inside the call that ended it.
class ReaderImageLoader::Waiter final {
public:
    void resume(QPixmap image) {
        if (!ended_) {
            image_ = std::move(image);
            end();
        }
    }

    void fail(std::exception_ptr failure) {
        if (!ended_) {
            failure_ = std::move(failure);
            end();
        }
    }

    TaskWakeup::Awaiter wait() const { return wakeup_.wait(nullptr); }

    QPixmap take() {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return std::move(*image_);
    }

private:
    void end() {
        ended_ = true;
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            wakeup_.wake(); // no event loop is left to resume it from
            return;
        }
        QMetaObject::invokeMethod(
            application, [wakeup = wakeup_]() mutable { wakeup.wake(); }, Qt::QueuedConnection);
    }

    TaskWakeup wakeup_;
    bool ended_ = false;
    std::optional<QPixmap> image_;
    std::exception_ptr failure_;
};

std::shared_ptr<ReaderImageLoader>
ReaderImageLoader::create(std::shared_ptr<ReaderImageTransport> transport,
                          ReaderImageLimits limits) {
    if (limits.maximumConcurrentLoads < 1 || limits.maximumResponseBytes < 1 ||
        limits.maximumPixels < 1) {
        qFatal("ReaderImageLoader needs at least one concurrent load, response byte and pixel");
    }
    auto* loader = new ReaderImageLoader(std::move(transport), limits);
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && loader->thread() != application->thread()) {
        loader->moveToThread(application->thread());
    }
    return std::shared_ptr<ReaderImageLoader>(loader, [](ReaderImageLoader* ended) {
        if (QThread::currentThread() == ended->thread()) {
            delete ended;
        } else {
            ended->deleteLater();
        }
    });
}

ReaderImageLoader::ReaderImageLoader(std::shared_ptr<ReaderImageTransport> transport,
                                     ReaderImageLimits limits)
    : limits_(limits), transport_(std::move(transport)), cache_(limits.cacheCost, cacheCountLimit) {
}

ReaderImageLoader::~ReaderImageLoader() {
    for (const Request& request : queue_) {
        request.waiter->fail(std::make_exception_ptr(TaskCancelledError()));
    }
    for (const TaskCancellationHandle& run : std::as_const(running_)) {
        run->cancel(); // the run ends through its waiter without touching the loader
    }
}

QString ReaderImageLoader::cacheKey(int pixelSize, const ChannelURL& url) {
    return QString::number(pixelSize) + u'|' + url.absoluteString();
}

QCoro::Task<QPixmap> ReaderImageLoader::load(ChannelURL url, int pixelSize,
                                             TaskCancellationHandle cancellation) {
    throwIfCancelled(cancellation);
    const ChannelURL address = normalizedImageURL(url);
    const int size = clampedImagePixelSize(pixelSize);
    if (std::optional<QPixmap> cached = cache_.image(cacheKey(size, address))) {
        co_return std::move(*cached);
    }
    auto waiter = std::make_shared<Waiter>();
    const quint64 id = ++lastRequestID_;
    queue_.push_back(Request{id, address, size, waiter});
    // The loader is reached from the event loop, and only while it exists.
    const QMetaObject::Connection onCancel =
        onCancelled(cancellation, this, [this, id] { cancelImageRequest(id); });
    pumpImageQueue();
    // From here on the loader may be gone: only the waiter is used.
    co_await waiter->wait();
    QObject::disconnect(onCancel);
    co_return waiter->take();
}

void ReaderImageLoader::pumpImageQueue() {
    while (running_.size() < limits_.maximumConcurrentLoads && !queue_.empty()) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        // Entered before the run starts, as a run may end before its first suspension.
        TaskCancellationHandle run = TaskCancellation::create();
        running_.insert(request.id, run);
        runImageRequest(QPointer<ReaderImageLoader>(this), transport_, limits_, std::move(request),
                        run);
    }
}

QCoro::Task<void> ReaderImageLoader::runImageRequest(
    QPointer<ReaderImageLoader> loader, std::shared_ptr<ReaderImageTransport> transport,
    ReaderImageLimits limits, Request request, TaskCancellationHandle cancellation) {
    try {
        const QByteArray data =
            co_await transport->fetchImageData(request.url, limits, cancellation);
        throwIfCancelled(cancellation);
        // The decode is not cancelled with the run; its result is dropped if the run was.
        QFuture<DecodedImage> decoding = decodeOnWorkerThread(data, request.size, limits);
        DecodedImage decoded = co_await decoding;
        throwIfCancelled(cancellation);
        if (decoded.failure) {
            std::rethrow_exception(decoded.failure);
        }
        const std::int64_t cost = ReaderImageCache::cost(decoded.image);
        QPixmap image = QPixmap::fromImage(std::move(decoded.image));
        if (!loader.isNull()) {
            loader->cache_.insert(cacheKey(request.size, request.url), image, cost);
        }
        request.waiter->resume(std::move(image));
    } catch (...) {
        request.waiter->fail(std::current_exception());
    }
    if (!loader.isNull()) {
        loader->finishImageRequest(request.id);
    }
}

void ReaderImageLoader::finishImageRequest(quint64 id) {
    running_.remove(id);
    pumpImageQueue();
}

void ReaderImageLoader::cancelImageRequest(quint64 id) {
    const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                     [id](const Request& request) { return request.id == id; });
    if (queued != queue_.end()) {
        const std::shared_ptr<Waiter> waiter = queued->waiter;
        queue_.erase(queued);
        waiter->fail(std::make_exception_ptr(TaskCancelledError()));
    }
    if (const auto run = running_.constFind(id); run != running_.constEnd()) {
        (*run)->cancel(); // the run ends with TaskCancelledError at its next check
    }
}

std::shared_ptr<ReaderImageLoader> makeSharedImageLoader() {
    return ReaderImageLoader::create(std::make_shared<URLSessionReaderImageTransport>(),
                                     ReaderImageLimits::standard());
}

const std::shared_ptr<ReaderImageLoader>& sharedImageLoader() {
    // Never released: the loader serves the whole run of the process.
    static const auto* const loader =
        new std::shared_ptr<ReaderImageLoader>(makeSharedImageLoader());
    return *loader;
}

} // namespace orrisweave
