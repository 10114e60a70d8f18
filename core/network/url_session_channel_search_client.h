#pragma once

#include "core/model/client_limits.h"
#include "core/network/search_client.h"
#include "core/network/transfer_configuration.h"

#include <QByteArray>

namespace orrisweave {

// The search transport over HTTPS. Each page is one POST of its own (no cache, no cookies, no
// credentials) that follows no redirect, reads only a 200 answer of type "application/json", and
// takes at most `limits.maximumResponseBytes` of body within `limits.requestTimeout`. One client
// serves any number of searches at once.
//
// Threads: call fetchPage on the application's main thread, whose event loop runs the transfer
// and decodes the page; the network library reads the socket on a thread of its own, and nothing
// of ours runs there. Searches share only the client's copies, which never change. Cancel a
// search on the main thread. Lifetime: the client may be destroyed while searches run; each
// transfer ends with its search.
class URLSessionChannelSearchClient final : public ChannelSearchClient {
public:
    URLSessionChannelSearchClient(ChannelTransferConfiguration configuration,
                                  ChannelClientLimits limits);

    // Throws, besides what ChannelSearchClient names: the URL policy's ChannelContractError for
    // `endpoint` before anything is sent; JSONEncodingError for a query or continuation that is
    // not valid Unicode text; URLError cannotParseResponse for a 200 of another type and
    // dataLengthExceedsMaximum for a body over the limit, announced or streamed.
    QCoro::Task<ChannelSearchPage> fetchPage(ChannelURL endpoint, QString query,
                                             std::optional<QString> continuation,
                                             TaskCancellationHandle cancellation) override;

    const ChannelTransferConfiguration& configuration() const { return configuration_; }
    const ChannelClientLimits& limits() const { return limits_; }

    // The request body: {"continuation":<token or null>,"query":<query>}, compact.
    static QByteArray requestBody(const QString& query, const std::optional<QString>& continuation);

private:
    ChannelTransferConfiguration configuration_;
    ChannelClientLimits limits_;
};

} // namespace orrisweave
