#pragma once

#include "app/collections/reader_image_limits.h"
#include "core/model/channel_url.h"
#include "core/network/cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace orrisweave {

// Where the image loader gets the bytes of a published image.
class ReaderImageTransport {
public:
    virtual ~ReaderImageTransport() = default;

    // The body of a successful image response for `url`, within `limits`. Throws the address,
    // transfer and response failures (URLError, ChannelContractError::unsafeURL,
    // ReaderImageError), and TaskCancelledError once `cancellation` fires.
    virtual QCoro::Task<QByteArray> fetchImageData(ChannelURL url, ReaderImageLimits limits,
                                                   TaskCancellationHandle cancellation) = 0;

protected:
    ReaderImageTransport() = default;
    ReaderImageTransport(const ReaderImageTransport&) = default;
    ReaderImageTransport& operator=(const ReaderImageTransport&) = default;
};

} // namespace orrisweave
