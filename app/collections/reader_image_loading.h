#pragma once

#include "core/model/channel_url.h"
#include "core/network/cancellation.h"

#include <QCoro/QCoroTask>
#include <QPixmap>

namespace orrisweave {

// How the interfaces get published images; they never touch the network themselves.
class ReaderImageLoading {
public:
    virtual ~ReaderImageLoading() = default;

    // The image at `url` as a thumbnail whose longest side is at most `pixelSize` pixels (taken
    // within 1 to 2048), at a device pixel ratio of 1. Called and resumed on the main thread.
    // Throws the loader's failures, and TaskCancelledError once `cancellation` fires.
    virtual QCoro::Task<QPixmap> load(ChannelURL url, int pixelSize,
                                      TaskCancellationHandle cancellation) = 0;

protected:
    ReaderImageLoading() = default;
    ReaderImageLoading(const ReaderImageLoading&) = default;
    ReaderImageLoading& operator=(const ReaderImageLoading&) = default;
};

} // namespace orrisweave
