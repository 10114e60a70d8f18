/*
 * Keeps a transfer's redirects on the origin it began at. The guard asks the static check about
 * each target first and counts only those that pass, so a refused redirect is delivered even when
 * the count is used up.
 */
#include "app/reading-views/article_redirect_policy.h"

#include "core/model/contract_error.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"

#include <memory>
#include <utility>

namespace orrisweave {

bool hasSameSchemeHostAndPort(const ChannelURL& a, const ChannelURL& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

bool ArticleRedirectPolicy::allowsRedirect(const ChannelURL& firstURL,
                                           const std::optional<ChannelURL>& target) {
    if (!target || !hasSameSchemeHostAndPort(firstURL, *target)) {
        return false;
    }
    try {
        ChannelURLPolicy::validate(*target);
    } catch (const ChannelContractError&) {
        return false;
    }
    return true;
}

HTTPRedirectGuard ArticleRedirectPolicy::guardForTransfer(ChannelURL firstURL) const {
    // Copies of the guard share this one count through the pointer.
    auto followed = std::make_shared<int>(0);
    return [firstURL = std::move(firstURL), followed](const HTTPResponseHead& redirect,
                                                      const std::optional<ChannelURL>& target) {
        if (!allowsRedirect(firstURL, target)) {
            return HTTPRedirectDecision::deliver;
        }
        // Counts before comparing: the 16th redirect gives 16 and is followed, the 17th gives 17
        // and throws.
        if (++*followed > maximumRedirects) {
            throw URLError(URLError::Code::httpTooManyRedirects, redirect.url);
        }
        return HTTPRedirectDecision::follow;
    };
}

} // namespace orrisweave
