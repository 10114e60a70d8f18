#pragma once

#include "core/model/channel_url.h"
#include "core/model/channel_view.h"
#include "core/network/cancellation.h"
#include "core/network/search_page.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace orrisweave {

// The address a Search view posts its queries to: the binding's endpoint, a path under
// "/channels/", resolved against the address the Channel's manifest was fetched from, on the same
// host and port. Throws the URL policy's ChannelContractError::unsafeURL when either address is
// refused, and URLError badURL for an endpoint outside "/channels/", one that does not resolve,
// or one that leaves the Channel's host or port.
ChannelURL resolvedEndpoint(const ChannelSearchConfiguration& configuration,
                            const ChannelURL& channelURL);

// Fetches one page of a Channel search.
//
// Threads: fetchPage is called on the application's main thread, and its task resumes there.
// Lifetime: a fetch keeps what it needs, so the client may be destroyed while one runs; the
// caller holds the task until it ends, and ends it early through `cancellation`.
class ChannelSearchClient {
public:
    virtual ~ChannelSearchClient() = default;

    // Posts `query` with `continuation` (none for the first page) to `endpoint`. Throws
    // ChannelSearchFailure for an answer other than 200, TaskCancelledError once `cancellation`
    // fires, and the transport's and the page decoder's errors.
    virtual QCoro::Task<ChannelSearchPage> fetchPage(ChannelURL endpoint, QString query,
                                                     std::optional<QString> continuation,
                                                     TaskCancellationHandle cancellation) = 0;

protected:
    ChannelSearchClient() = default;
    ChannelSearchClient(const ChannelSearchClient&) = default;
    ChannelSearchClient& operator=(const ChannelSearchClient&) = default;
};

} // namespace orrisweave
