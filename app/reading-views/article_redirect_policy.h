#pragma once

#include "core/model/channel_url.h"
#include "core/network/http_transfer.h"

#include <optional>

namespace orrisweave {

// Decides the redirects of article transfers. An article never moves to another origin: a
// redirect is followed only to an address with the same scheme, host and port as the first
// request's (compared as written, so an explicit ":443" differs from no port) that passes the
// URL policy, and at most `maximumRedirects` times in one transfer. A refused redirect is
// delivered as the final response. Holds no state; each transfer gets a guard of its own.
class ArticleRedirectPolicy final {
public:
    static constexpr int maximumRedirects = 16;

    // Whether a transfer that began at `firstURL` may follow a redirect to `target`.
    static bool allowsRedirect(const ChannelURL& firstURL, const std::optional<ChannelURL>& target);

    // The guard of one transfer that began at `firstURL`. Throws URLError httpTooManyRedirects
    // at the redirect after `maximumRedirects` followed ones.
    HTTPRedirectGuard guardForTransfer(ChannelURL firstURL) const;
};

// Whether two addresses have equal schemes and equal hosts (exact text, both absent counting as
// equal) and equal ports (both absent, or the same number).
bool hasSameSchemeHostAndPort(const ChannelURL& a, const ChannelURL& b);

} // namespace orrisweave
