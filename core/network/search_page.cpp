/*
 * Decodes a search response in three steps: the JSON check with its depth limit, the shape of the
 * page, then the rules that tie its fields together. Each step throws its own kind of error and
 * the first one ends the decoding, so a caller gets a complete page or none. A single bad result
 * therefore rejects the whole page.
 */
#include "core/network/search_page.h"

#include "core/model/canonical_text.h"
#include "core/model/json_object_reader.h"
#include "core/model/model_value_support.h"
#include "core/model/strict_json_scanner.h"
#include "core/model/url_error.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Text that does not parse as an address is a shape error carrying the member's path. An address
// that parses but is not an acceptable web address passes here and is refused later by isValid.
ChannelSearchResult decodeResult(const JSONValue& value, const QString& path) {
    const JSONObjectReader result(value, path);
    const QString urlText = result.string(u"url");
    std::optional<ChannelURL> url = ChannelURL::parse(urlText);
    if (!url) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, result.memberPath(u"url"),
                                u"a URL"_s);
    }
    return ChannelSearchResult{
        .title = result.string(u"title"),
        .description = result.optionalString(u"description"),
        .url = std::move(*url),
    };
}

ChannelSearchPage decodePageShape(const JSONValue& document) {
    const JSONObjectReader page(document, u"$"_s);
    ChannelSearchPage decoded;
    const JSONValue results = page.array(u"results");
    const QString resultsPath = page.memberPath(u"results");
    qsizetype index = 0;
    for (const JSONValue& result : results.elements()) {
        decoded.results.append(decodeResult(result, jsonElementPath(resultsPath, index++)));
    }
    decoded.continuation = page.optionalString(u"continuation");
    decoded.limitReached = page.boolean(u"limitReached");
    decoded.pagesFetched = page.integer(u"pagesFetched");
    return decoded;
}

// With a maximum of 5, page 3 may carry a continuation or none, but must not set limitReached.
// Page 5 must not carry a continuation; it may leave limitReached false, which means the search
// ended there by itself.
bool keepsPageRules(const ChannelSearchPage& page) {
    constexpr std::int64_t last = ChannelSearchPage::maximumPages;
    if (page.pagesFetched < 1 || page.pagesFetched > last) {
        return false;
    }
    if (page.continuation && (page.continuation->isEmpty() || page.pagesFetched == last)) {
        return false;
    }
    if (page.limitReached && (page.pagesFetched != last || page.continuation)) {
        return false;
    }
    return std::ranges::all_of(page.results, &ChannelSearchResult::isValid);
}

} // namespace

bool ChannelSearchResult::isValid() const {
    if (isBlank(title)) {
        return false;
    }
    const std::optional<QString>& scheme = url.scheme();
    // A missing scheme becomes a null string, which equals neither name below and so is refused.
    const QString lowerScheme = scheme ? scheme->toLower() : QString();
    if (lowerScheme != u"http"_s && lowerScheme != u"https"_s) {
        return false;
    }
    const std::optional<QString>& host = url.host();
    return host && !host->isEmpty() && !url.user() && !url.password();
}

bool operator==(const ChannelSearchResult& a, const ChannelSearchResult& b) {
    return canonicallyEqual(a.title, b.title) &&
           model_support::textsEqual(a.description, b.description) && a.url == b.url;
}

bool operator==(const ChannelSearchPage& a, const ChannelSearchPage& b) {
    return a.results == b.results && model_support::textsEqual(a.continuation, b.continuation) &&
           a.limitReached == b.limitReached && a.pagesFetched == b.pagesFetched;
}

ChannelSearchPage decodeSearchPage(const QByteArray& bytes) {
    ChannelSearchPage page =
        decodePageShape(checkJSONDocument(bytes, ChannelSearchPage::maximumNestingDepth));
    if (!keepsPageRules(page)) {
        throw URLError(URLError::Code::cannotParseResponse);
    }
    return page;
}

} // namespace orrisweave
