/*
 * Turns a configured search endpoint into a full address on the Channel's own host and port, or
 * throws.
 */
#include "core/network/search_client.h"

#include "core/model/url_error.h"
#include "core/model/url_policy.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

ChannelURL resolvedEndpoint(const ChannelSearchConfiguration& configuration,
                            const ChannelURL& channelURL) {
    ChannelURLPolicy::validate(channelURL);
    const QString& endpoint = configuration.endpoint;
    if (!endpoint.startsWith(u"/channels/"_s) || endpoint.startsWith(u"//"_s)) {
        throw URLError(URLError::Code::badURL);
    }
    const std::optional<ChannelURL> resolved = channelURL.resolved(endpoint);
    if (!resolved || resolved->host() != channelURL.host() ||
        resolved->port() != channelURL.port()) {
        throw URLError(URLError::Code::badURL);
    }
    // The prefix test above saw only the raw endpoint text, so the address that came out of
    // resolving goes through the policy as well.
    ChannelURLPolicy::validate(*resolved);
    return *resolved;
}

} // namespace orrisweave
