#pragma once

#include "app/collections/reader_image_transport.h"
#include "core/network/transfer_configuration.h"

namespace orrisweave {

// Published images over HTTPS. Each fetch is one transfer of its own (no cache, no cookies, no
// credentials) with "Accept: image/*" that:
// - checks its address, every redirect's two addresses and the final address with
//   normalizedImageURL, and follows at most `maximumRedirects` redirects (one more fails with
//   URLError httpTooManyRedirects);
// - takes `timeout` for the whole transfer and for any wait on the connection (URLError
//   timedOut);
// - accepts only a status of 200 to 299 with a MIME type beginning "image/", in any letter case
//   (ReaderImageError response otherwise);
// - refuses a declared length above `maximumResponseBytes` before reading the body, and stops
//   reading at the first byte beyond it, counted after decompression (ReaderImageError
//   tooLarge).
class URLSessionReaderImageTransport final : public ReaderImageTransport {
public:
    explicit URLSessionReaderImageTransport(ChannelTransferConfiguration configuration = {});

    QCoro::Task<QByteArray> fetchImageData(ChannelURL url, ReaderImageLimits limits,
                                           TaskCancellationHandle cancellation) override;

private:
    ChannelTransferConfiguration configuration_;
};

} // namespace orrisweave
