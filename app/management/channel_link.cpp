/*
 * Turns the text of a link into either a launch request or a checked Channel address, and holds
 * the wording shown for a link that is neither. Parsing narrows step by step: the scheme, then the
 * parts that neither form may carry, then the choice between the two forms by host and query. Each
 * refusal throws the same InvalidChannelLink.
 */
#include "app/management/channel_link.h"

#include "core/model/url_components.h"
#include "core/model/url_policy.h"

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

bool isLaunchPath(const URLComponents& parts) {
    return parts.path().isEmpty() || parts.path() == u"/"_s;
}

// The Channel address a "channel" link carries: exactly one query item named "url" whose
// decoded value is an address the URL policy accepts.
ChannelURL carriedAddress(const URLComponents& parts) {
    const std::vector<URLQueryItem> items = parts.queryItems();
    // A second item is refused even when it repeats "url", and so is "?url" without a value.
    if (items.size() != 1 || items.front().name != u"url"_s || !items.front().value) {
        throw InvalidChannelLink();
    }
    const std::optional<ChannelURL> address = ChannelURL::parse(*items.front().value);
    if (!address) {
        throw InvalidChannelLink();
    }
    try {
        ChannelURLPolicy::validate(*address);
    } catch (const DescribedError&) {
        throw InvalidChannelLink();
    }
    return *address;
}

} // namespace

ChannelLink ChannelLink::parse(QStringView text) {
    const std::optional<URLComponents> parts = URLComponents::parse(text);
    if (!parts || !parts->scheme() || parts->scheme()->toLower() != u"orrisweave"_s) {
        throw InvalidChannelLink();
    }
    if (parts->user() || parts->password() || parts->port() || parts->fragment() ||
        !isLaunchPath(*parts)) {
        throw InvalidChannelLink();
    }
    const bool hasHost = parts->host() && !parts->host()->isEmpty();
    if (!hasHost && !parts->query()) {
        return launch();
    }
    if (parts->hostLowercased() != u"channel"_s) {
        throw InvalidChannelLink();
    }
    return channel(carriedAddress(*parts));
}

QString InvalidChannelLink::errorDescription() const {
    return u"This Orrisweave link could not be opened."_s;
}

std::optional<QString> InvalidChannelLink::recoverySuggestion() const {
    return u"Use orrisweave:// to open the app, or orrisweave://channel?url= followed by a "
           u"percent-encoded HTTPS Channel address."_s;
}

} // namespace orrisweave
