/*
 * Builds a manifest request and applies the URL policy during construction, before any caller can
 * use it.
 */
#include "core/network/channel_http_client.h"

#include "core/model/url_policy.h"

#include <utility>

namespace orrisweave {

ChannelHTTPRequest::ChannelHTTPRequest(ChannelURL url, std::optional<QString> ifNoneMatch)
    : url_(std::move(url)), ifNoneMatch_(std::move(ifNoneMatch)) {
    // Reads the member because `url` has been moved from.
    ChannelURLPolicy::validate(url_);
}

} // namespace orrisweave
