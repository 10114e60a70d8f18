#include "core/model/url_policy.h"

#include "core/model/contract_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

bool isAcceptable(const ChannelURL& url) {
    // The checks run in this order and the first failure decides; all give the same error.
    if (!url.scheme() || url.scheme()->toLower() != u"https"_s) {
        return false;
    }
    if (!url.host() || url.host()->isEmpty()) {
        return false;
    }
    if (url.user()) {
        return false;
    }
    if (url.password()) {
        return false;
    }
    return !url.fragment(); // "#" alone is a fragment too
}

} // namespace

void ChannelURLPolicy::validate(const ChannelURL& url) {
    if (!isAcceptable(url)) {
        throw ChannelContractError::unsafeURL(url.absoluteString());
    }
}

} // namespace orrisweave
