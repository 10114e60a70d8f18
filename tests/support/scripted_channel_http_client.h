#pragma once

#include "core/network/channel_http_client.h"

#include <QList>
#include <functional>
#include <vector>

namespace orrisweave::test_support {

// A manifest transport that answers from a script instead of the network, for what only a
// transport can arrange: a response whose final address the real client would have refused, or
// a task cancelled just as its response arrived. Each fetch runs the next step of the script
// (the last step repeats) and records the request.
class ScriptedChannelHTTPClient final : public ChannelHTTPClient {
public:
    // One answer: returns the response, or throws the transport's error. It may cancel the task
    // through `cancellation`, as a user would while the body arrives.
    using Step = std::function<ChannelHTTPResponse(const ChannelHTTPRequest& request,
                                                   const TaskCancellationHandle& cancellation)>;

    explicit ScriptedChannelHTTPClient(std::vector<Step> steps);

    QCoro::Task<ChannelHTTPResponse> fetch(ChannelHTTPRequest request,
                                           TaskCancellationHandle cancellation) override;

    const QList<ChannelHTTPRequest>& requests() const { return requests_; }

private:
    std::vector<Step> steps_;
    QList<ChannelHTTPRequest> requests_;
};

} // namespace orrisweave::test_support
