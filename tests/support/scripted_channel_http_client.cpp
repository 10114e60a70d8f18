/*
 * Answers fetches from a list of steps, using the number of recorded requests as the position in
 * it.
 */
#include "tests/support/scripted_channel_http_client.h"

#include <stdexcept>
#include <utility>

namespace orrisweave::test_support {

ScriptedChannelHTTPClient::ScriptedChannelHTTPClient(std::vector<Step> steps)
    : steps_(std::move(steps)) {
    if (steps_.empty()) {
        throw std::invalid_argument("a scripted client needs at least one step");
    }
}

QCoro::Task<ChannelHTTPResponse>
ScriptedChannelHTTPClient::fetch(ChannelHTTPRequest request, TaskCancellationHandle cancellation) {
    // Chosen before the append: with two steps, three fetches run steps 0, 1 and 1.
    const Step& step = steps_.at(std::min(std::size_t(requests_.size()), steps_.size() - 1));
    requests_.append(request);
    co_return step(request, cancellation);
}

} // namespace orrisweave::test_support
