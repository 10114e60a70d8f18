#pragma once

#include "core/model/channel_url.h"
#include "core/network/cancellation.h"
#include "core/network/download_destination.h"
#include "core/network/download_progress.h"
#include "core/network/transfer_configuration.h"

#include <QCoro/QCoroTask>

namespace orrisweave {

// Fetches one published file and places it where the user chose.
//
// Threads: download is called on the application's main thread, its task resumes there, and
// progress is reported there. Lifetime: a download keeps what it needs, so the downloader may be
// destroyed while one runs; the caller holds the task until it ends, and ends it early through
// `cancellation`.
class ChannelFileDownloading {
public:
    virtual ~ChannelFileDownloading() = default;

    // Fetches `source` and, once it is complete, places it at `destination.url()`, replacing the
    // file that was there when the destination was made, and only that file. `progress` is
    // called on the calling thread while the body arrives. Returns once the file is in place.
    //
    // Throws ChannelContractError when an address the transfer touches fails the download
    // address policy, ChannelDownloadError (status, redirects, a changed destination),
    // URLError for transport failures, FileError or POSIXError for file failures, and
    // TaskCancelledError once `cancellation` fires before the file is placed. On every failure
    // the destination keeps what it had and no partial file is left behind.
    virtual QCoro::Task<void> download(ChannelURL source, ChannelDownloadDestination destination,
                                       ChannelDownloadProgressHandler progress,
                                       TaskCancellationHandle cancellation) = 0;

protected:
    ChannelFileDownloading() = default;
    ChannelFileDownloading(const ChannelFileDownloading&) = default;
    ChannelFileDownloading& operator=(const ChannelFileDownloading&) = default;
};

// The downloader over HTTPS. Each download is a transfer of its own (no cache, no cookies, no
// credentials, no headers of ours) that checks the source, every redirect target and the final
// address against the download address policy, follows at most three redirects, accepts only
// a 2xx status and gives up after 60 s without data. The body streams to a staged file beside
// the destination (memory stays flat however large the file); the finished file records where
// it came from (the requested address) and gets the destination's name by a rename. Progress is
// reported at most once every 0.1 s, and when the last announced byte has arrived. A compressed
// body that inflates past 64 MiB at more than 40 times its size on the wire (100 times for
// brotli and zstd) is refused as URLError cannotDecodeContentData.
//
// Threads: call download on the application's main thread. The transfer runs on its event loop
// and writes the staged file there, a read buffer's worth at a time; flushing, tagging and
// placing the finished file run on a thread of their own while the task waits, so a large file
// never stalls the window. Lifetime: the downloader may be destroyed while downloads run; a
// download's staging folder is removed on every way out, and an unfinished task that is
// destroyed first waits for that thread to end.
class URLSessionChannelFileDownloader final : public ChannelFileDownloading {
public:
    static constexpr int maximumRedirects = 3;

    // Keeps a copy; each download takes its own, so the downloader may go away while one runs.
    explicit URLSessionChannelFileDownloader(ChannelTransferConfiguration configuration);

    QCoro::Task<void> download(ChannelURL source, ChannelDownloadDestination destination,
                               ChannelDownloadProgressHandler progress,
                               TaskCancellationHandle cancellation) override;

    const ChannelTransferConfiguration& configuration() const { return configuration_; }

private:
    ChannelTransferConfiguration configuration_;
};

} // namespace orrisweave
