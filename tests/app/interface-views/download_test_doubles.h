#pragma once

#include "app/interface-views/reader_download_service.h"

#include <deque>

namespace orrisweave::test_support {

// Holds every destination question until the test declines the oldest one.
class HeldDownloadDestination final : public ReaderDownloadDestinationSelecting {
public:
    QCoro::Task<std::optional<QUrl>> select(QString, QPointer<QWidget>) override {
        TaskWakeup wakeup;
        pending.push_back(wakeup);
        co_await wakeup.wait(nullptr);
        co_return std::optional<QUrl>();
    }

    void declineOldest() {
        TaskWakeup oldest = pending.front();
        pending.pop_front();
        oldest.wake();
    }

    std::deque<TaskWakeup> pending;
};

// Never reached where every question is declined.
class UnreachedFileDownloader final : public ChannelFileDownloading {
public:
    QCoro::Task<void> download(ChannelURL, ChannelDownloadDestination,
                               ChannelDownloadProgressHandler, TaskCancellationHandle) override {
        co_return;
    }
};

} // namespace orrisweave::test_support
