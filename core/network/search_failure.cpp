/*
 * Maps the status of a refused search to the text the reader sees and to whether the search must
 * start over.
 */
#include "core/network/search_failure.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

ChannelSearchFailure::ChannelSearchFailure(int status, double retryAfter)
    : status_(status), retryAfter_(retryAfter) {}

QString ChannelSearchFailure::errorDescription() const {
    switch (status_) {
    case 400:
    case 409:
        return u"This search has expired or changed. Start a new search."_s;
    case 404:
        return u"This Search is no longer available. Refreshing the Channel\u2026"_s;
    case 422:
        return u"The search source is unavailable. Try a new search later."_s;
    case 429:
        return u"Search is busy. Please wait a moment and retry."_s;
    case 504:
        return u"The search source took too long to respond. Please retry."_s;
    default:
        return u"The search source could not be reached. Please retry."_s;
    }
}

// For any other status, such as 429 or 504, this is false: the session keeps its continuation and
// may send the same page request again.
bool ChannelSearchFailure::requiresNewSearch() const {
    return status_ == 400 || status_ == 404 || status_ == 409 || status_ == 422;
}

} // namespace orrisweave
