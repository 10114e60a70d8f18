/*
 * Turns the JSON bytes of a directory page into typed values, refusing the whole page when one
 * part is unacceptable. Decoding goes in stages: the strict JSON check, the shape of the document,
 * the channel limit and distinct ids, and last the manifest paths and page links, each resolved
 * against the origin. The page keeps those as the text received, so whoever follows one resolves
 * it again through the same methods. Equality compares texts by canonical equivalence rather than
 * unit by unit.
 */
#include "core/network/directory_page.h"

#include "core/model/canonical_text.h"
#include "core/model/client_limits.h"
#include "core/model/contract_error.h"
#include "core/model/json_object_reader.h"
#include "core/model/model_value_support.h"
#include "core/model/strict_json_scanner.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/model/uuid_text.h"

#include <QStringList>
#include <algorithm>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

[[noreturn]] void failBadURL() {
    throw URLError(URLError::Code::badURL);
}

// `reference` on `origin`, as an absolute address that stays on the origin's host and port (and
// scheme, when asked), then checked by the URL policy.
ChannelURL resolveOnOrigin(const QString& reference, const ChannelURL& origin, bool sameScheme) {
    // Host and port are compared after resolution, so the test judges the address that would be
    // requested, not the way the reference is written.
    const std::optional<ChannelURL> resolved = origin.resolved(reference);
    if (!resolved || (sameScheme && resolved->scheme() != origin.scheme()) ||
        resolved->host() != origin.host() || resolved->port() != origin.port()) {
        failBadURL();
    }
    // Being on the origin is not enough: the policy can still refuse the address, with its own
    // error instead of badURL.
    ChannelURLPolicy::validate(*resolved);
    return *resolved;
}

JSONValue checkedDocument(const QByteArray& data) {
    // A contract error from the scanner becomes a decoding error at the root path `$` and keeps
    // its description; other exceptions pass through unchanged.
    try {
        return checkJSONDocument(data, ChannelClientLimits::standard().maximumJSONNestingDepth);
    } catch (const ChannelContractError& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, u"$"_s,
                                error.errorDescription());
    }
}

// Reads the fields without judging `manifestPath`, which is still plain text here; decode checks
// it once the whole page has been read.
ChannelDirectoryItem decodeItem(const JSONValue& value, const QString& path) {
    const JSONObjectReader item(value, path);
    return ChannelDirectoryItem{
        .id = item.uuid(u"id"),
        .publisherId = item.optionalUUID(u"publisherId"),
        .name = item.string(u"name"),
        .ownerHandle = item.string(u"ownerHandle"),
        .summary = item.optionalString(u"summary"),
        .category = item.string(u"category"),
        .manifestPath = item.string(u"manifestPath"),
    };
}

ChannelDirectoryPage decodePageShape(const JSONValue& document) {
    const JSONObjectReader page(document, u"$"_s);
    ChannelDirectoryPage decoded;
    const QString channelsPath = page.memberPath(u"channels");
    qsizetype index = 0;
    for (const JSONValue& item : page.array(u"channels").elements()) {
        decoded.channels.append(decodeItem(item, jsonElementPath(channelsPath, index++)));
    }
    const QString categoriesPath = page.memberPath(u"categories");
    // Positions count from 0 within each array, so the path given for a category does not continue
    // from the channels.
    index = 0;
    for (const JSONValue& category : page.array(u"categories").elements()) {
        decoded.categories.append(
            decodeJSONString(category, jsonElementPath(categoriesPath, index++)));
    }
    decoded.next = page.optionalString(u"next");
    decoded.previous = page.optionalString(u"previous");
    return decoded;
}

bool hasDistinctIDs(const QList<ChannelDirectoryItem>& channels) {
    std::unordered_set<QUuid, UUIDHash> ids;
    for (const ChannelDirectoryItem& channel : channels) {
        // `second` is false when the id was already in the set, which ends the search at the first
        // duplicate. An empty list counts as distinct.
        if (!ids.insert(channel.id).second) {
            return false;
        }
    }
    return true;
}

} // namespace

ChannelURL ChannelDirectoryItem::manifestURL(const ChannelURL& origin) const {
    // Tested on the raw text, this already rules out a full address and a reference that starts
    // with `//` and a host.
    if (!manifestPath.startsWith(u"/published/@"_s)) {
        failBadURL();
    }
    const std::optional<URLComponents> parts = URLComponents::parse(manifestPath);
    // Catches what can follow a good prefix: `/published/@a?x=1` has a query and is refused.
    if (!parts || parts->scheme() || parts->authority() || parts->query() || parts->fragment()) {
        failBadURL();
    }
    // Dot segments are looked for after decoding: "%2e%2e" is ".." to many servers.
    const std::optional<QString> path = parts->decodedPath();
    // Whole segments are compared, so `/published/@a/%2e%2e/b` is refused while
    // `/published/@a/v1..2` passes. A path that cannot be decoded is refused as well.
    if (!path || path->split(u'/', Qt::SkipEmptyParts).contains(u".."_s)) {
        failBadURL();
    }
    return resolveOnOrigin(manifestPath, origin, false);
}

bool operator==(const ChannelDirectoryItem& a, const ChannelDirectoryItem& b) {
    return a.id == b.id && a.publisherId == b.publisherId && canonicallyEqual(a.name, b.name) &&
           canonicallyEqual(a.ownerHandle, b.ownerHandle) &&
           model_support::textsEqual(a.summary, b.summary) &&
           canonicallyEqual(a.category, b.category) &&
           canonicallyEqual(a.manifestPath, b.manifestPath);
}

ChannelURL ChannelDirectoryPage::resolveLink(const QString& link, const ChannelURL& origin) {
    // The question mark is part of the prefix, so a link without a query is refused, whereas a
    // manifest path must not have one.
    if (!link.startsWith(u"/api/directory?"_s)) {
        failBadURL();
    }
    const std::optional<URLComponents> parts = URLComponents::parse(link);
    // The path is compared as an optional, so one that cannot be decoded is unequal to the text
    // and is refused too.
    if (!parts || parts->scheme() || parts->authority() || parts->user() || parts->password() ||
        parts->fragment() || parts->decodedPath() != u"/api/directory"_s) {
        failBadURL();
    }
    return resolveOnOrigin(link, origin, true);
}

ChannelDirectoryPage ChannelDirectoryPage::decode(const QByteArray& data,
                                                  const ChannelURL& origin) {
    ChannelDirectoryPage page = decodePageShape(checkedDocument(data));
    // The count is tested first, so an oversized page never has its id set built. A page with
    // exactly `maximumChannels` entries passes.
    if (page.channels.size() > maximumChannels || !hasDistinctIDs(page.channels)) {
        throw URLError(URLError::Code::cannotParseResponse);
    }
    for (const ChannelDirectoryItem& channel : std::as_const(page.channels)) {
        // Called only for the exception it may throw; the address is discarded, and one bad path
        // fails the page.
        channel.manifestURL(origin);
    }
    for (const std::optional<QString>& link : {page.next, page.previous}) {
        // An absent link is accepted; one that is present must resolve.
        if (link) {
            resolveLink(*link, origin);
        }
    }
    return page;
}

bool operator==(const ChannelDirectoryPage& a, const ChannelDirectoryPage& b) {
    const auto textListsEqual = [](const QList<QString>& x, const QList<QString>& y) {
        // Order and length both matter: the same categories in another order make the pages
        // unequal.
        return std::ranges::equal(
            x, y, [](const QString& s, const QString& t) { return canonicallyEqual(s, t); });
    };
    return a.channels == b.channels && textListsEqual(a.categories, b.categories) &&
           model_support::textsEqual(a.next, b.next) &&
           model_support::textsEqual(a.previous, b.previous);
}

} // namespace orrisweave
