#pragma once

#include "core/model/client_limits.h"
#include "core/network/channel_http_client.h"
#include "core/network/transfer_configuration.h"

#include <QString>

namespace orrisweave {

// The manifest transport over HTTPS. Each fetch is one transfer of its own (no cache, no
// cookies, no credentials) that enforces the URL policy on every address it touches, at most
// `limits.maximumRedirects` redirects, `limits.maximumResponseBytes` of body and
// `limits.requestTimeout` for the whole transfer. It never interprets the status code.
class URLSessionChannelHTTPClient final : public ChannelHTTPClient {
public:
    // Keeps copies of both; a fetch takes its own copies, so the client may go away while one
    // runs.
    URLSessionChannelHTTPClient(ChannelTransferConfiguration configuration,
                                ChannelClientLimits limits);

    QCoro::Task<ChannelHTTPResponse> fetch(ChannelHTTPRequest request,
                                           TaskCancellationHandle cancellation) override;

    const ChannelTransferConfiguration& configuration() const { return configuration_; }
    const ChannelClientLimits& limits() const { return limits_; }

    // The "Accept" value of every manifest request: the unversioned media type, then versions
    // 8 down to 2, without quality values.
    static QString acceptHeaderValue();

private:
    ChannelTransferConfiguration configuration_;
    ChannelClientLimits limits_;
};

} // namespace orrisweave
