#pragma once

#include "core/model/channel_url.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace orrisweave {

// One hit of a Channel search.
struct ChannelSearchResult {
    QString title;
    std::optional<QString> description;
    ChannelURL url;

    // A title that is not blank, and a web address: scheme "http" or "https" in any letter case,
    // a non-empty host, no user and no password.
    bool isValid() const;

    // Texts compare under canonical equivalence, the address by its exact text.
    friend bool operator==(const ChannelSearchResult& a, const ChannelSearchResult& b);
};

// One page of results as the search endpoint returns it.
struct ChannelSearchPage {
    // A search never runs to more pages than this.
    static constexpr std::int64_t maximumPages = 5;
    // Pages are small documents; they get a nesting limit of their own, below the manifest's.
    static constexpr std::int64_t maximumNestingDepth = 32;

    QList<ChannelSearchResult> results;
    // The opaque token that asks for the next page; never empty.
    std::optional<QString> continuation;
    // The endpoint stopped because the page limit was reached.
    bool limitReached = false;
    // Pages of this search delivered so far, this one included: 1 to maximumPages.
    std::int64_t pagesFetched = 0;

    friend bool operator==(const ChannelSearchPage& a, const ChannelSearchPage& b);
};

// Reads a response body as a page, strictly: exactly one JSON document of nesting depth at most
// 32 with white space around it (ChannelContractError malformedJSON or nestingTooDeep), of the
// page's shape (JSONDecodingError), that keeps the page rules (URLError cannotParseResponse):
// 1 to 5 pages fetched; a continuation only below page 5 and never empty; limitReached only on
// page 5 without continuation; every result valid.
ChannelSearchPage decodeSearchPage(const QByteArray& bytes);

} // namespace orrisweave
