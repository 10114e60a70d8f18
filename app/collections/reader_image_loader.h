#pragma once

#include "app/collections/reader_image_cache.h"
#include "app/collections/reader_image_limits.h"
#include "app/collections/reader_image_loading.h"
#include "app/collections/reader_image_transport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <memory>

namespace orrisweave {

// Loads published images for every interface: checks the address, serves thumbnails from a
// memory cache, and otherwise fetches and decodes in arrival order with at most
// `maximumConcurrentLoads` requests at work; the rest wait in a queue. Decoding runs on a worker
// thread; everything else, the cache included, on the main thread. Identical requests are not
// merged: each cache miss is fetched and decoded on its own, and no failure is cached.
class ReaderImageLoader final : public QObject, public ReaderImageLoading {
public:
    // Stops the program when `maximumConcurrentLoads`, `maximumResponseBytes` or
    // `maximumPixels` is below 1. The loader lives on the main thread; dropping its last
    // reference on another thread deletes it there later.
    static std::shared_ptr<ReaderImageLoader>
    create(std::shared_ptr<ReaderImageTransport> transport, ReaderImageLimits limits);
    // Requests still waiting end with TaskCancelledError; those at work are cancelled and end so.
    ~ReaderImageLoader() override;

    // Throws at once for a cancelled caller (TaskCancelledError) or a refused address (URLError
    // badURL, ChannelContractError::unsafeURL); a cached thumbnail returns without waiting.
    // Otherwise the request waits its turn and ends with the thumbnail or with the transport's
    // or decoder's failure; cancelling removes a waiting request at once and stops one at work,
    // whose image is then not cached.
    QCoro::Task<QPixmap> load(ChannelURL url, int pixelSize,
                              TaskCancellationHandle cancellation) override;

    const ReaderImageLimits& limits() const { return limits_; }
    const ReaderImageCache& cache() const { return cache_; }
    qsizetype waitingCount() const { return qsizetype(queue_.size()); }
    qsizetype runningCount() const { return running_.size(); }

    // The cache key of a thumbnail: the clamped pixel size in decimal digits, "|", then the
    // normalised address ("80|https://host/a.png").
    static QString cacheKey(int pixelSize, const ChannelURL& url);

private:
    class Waiter;
    struct Request {
        quint64 id;
        ChannelURL url;
        int size;
        std::shared_ptr<Waiter> waiter; // resumed exactly once
    };

    ReaderImageLoader(std::shared_ptr<ReaderImageTransport> transport, ReaderImageLimits limits);

    void pumpImageQueue();
    static QCoro::Task<void> runImageRequest(QPointer<ReaderImageLoader> loader,
                                             std::shared_ptr<ReaderImageTransport> transport,
                                             ReaderImageLimits limits, Request request,
                                             TaskCancellationHandle cancellation);
    void finishImageRequest(quint64 id);
    void cancelImageRequest(quint64 id);

    ReaderImageLimits limits_;
    std::shared_ptr<ReaderImageTransport> transport_;
    ReaderImageCache cache_;
    std::deque<Request> queue_;
    QHash<quint64, TaskCancellationHandle> running_;
    quint64 lastRequestID_ = 0;
};

// The loader of the standard limits over the HTTPS transport.
std::shared_ptr<ReaderImageLoader> makeSharedImageLoader();
// The one loader every interface uses: made by makeSharedImageLoader on first use (from the main
// thread), never released.
const std::shared_ptr<ReaderImageLoader>& sharedImageLoader();

} // namespace orrisweave
