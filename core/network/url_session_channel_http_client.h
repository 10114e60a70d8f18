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
//
// Threads: call fetch on the application's main thread, whose event loop runs the transfer; the
// network library reads the socket on a thread of its own, and nothing of ours runs there. Any
// number of fetches may run at once: they share only the client's copies, which never change.
// Cancel a fetch on the main thread; it then ends at its next step with TaskCancelledError.
// Lifetime: the client may be destroyed while fetches run; each transfer and its network access
// manager end with the fetch.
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
