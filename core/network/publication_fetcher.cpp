#include "core/network/publication_fetcher.h"

#include "core/model/contract_error.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/described_error.h"
#include "core/model/url_policy.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"
#include "core/network/worker_thread_run.h"

#include <QCoro/QCoroFuture>
#include <exception>
#include <unordered_map>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qint64 statusOK = 200;
constexpr qint64 statusNotModified = 304;

using ViewKinds = std::unordered_map<QUuid, ChannelViewKind, UUIDHash>;

// What a stored cache that still holds this Channel at its revision is good for. The view kinds
// are taken from the one decode of the cache, so the cache is never decoded twice in a refresh.
struct UsableCache {
    std::optional<QString> entityTag;
    ViewKinds viewKinds;
};

std::optional<UsableCache> usableCache(const ChannelPublicationFetcher::ManifestDecoding& decoding,
                                       const ChannelURL& url, const QUuid& channelID,
                                       const std::optional<ChannelCache>& cache) {
    if (!cache) {
        return std::nullopt;
    }
    try {
        const ChannelSnapshot snapshot = decoding(cache->bytes, cache->contentType);
        if (snapshot.channel.id != channelID || snapshot.publication.id != cache->revision) {
            return std::nullopt;
        }
        ChannelArticleEndpoints::validateContentPages(snapshot, cache->manifestURL.value_or(url));
        UsableCache usable{cache->entityTag, {}};
        for (const ChannelView& view : snapshot.views) {
            usable.viewKinds.insert_or_assign(view.id, view.kind);
        }
        return usable;
    } catch (const DescribedError&) {
        // A cache that no longer reads only costs the conditional request and the kind rule.
        return std::nullopt;
    }
}

// One request: sent, checked for cancellation and its final address, shown to the observer,
// then refused when the server prohibits storing it.
QCoro::Task<ChannelHTTPResponse> send(std::shared_ptr<ChannelHTTPClient> client, ChannelURL url,
                                      std::optional<QString> ifNoneMatch,
                                      ChannelPublicationFetcher::ResponseObserver observer,
                                      TaskCancellationHandle cancellation) {
    ChannelHTTPRequest request(std::move(url), std::move(ifNoneMatch));
    ChannelHTTPResponse response = co_await client->fetch(std::move(request), cancellation);
    throwIfCancelled(cancellation);
    ChannelURLPolicy::validate(response.finalURL);
    if (observer) {
        observer(response);
    }
    if (response.refreshGuidance.prohibitsStorage()) {
        throw ChannelInstallationError::storageProhibited();
    }
    co_return response;
}

void checkViewKinds(const ChannelSnapshot& snapshot, const ViewKinds& previousKinds) {
    for (const ChannelView& view : snapshot.views) {
        const auto previous = previousKinds.find(view.id);
        if (previous == previousKinds.end() || previous->second == view.kind ||
            previous->second == ChannelViewKind::unsupported ||
            view.kind == ChannelViewKind::unsupported) {
            continue;
        }
        throw ChannelContractError::invalidManifest(
            u"An existing interface's kind cannot change"_s);
    }
}

// Whether the response is the stored cache over again: the same body under the same content
// type (so the same revision), entity tag and final address. Storing it would change nothing,
// however large it is. Another entity tag or address is stored: the tag makes the next refresh a
// 304, and content pages are resolved against the address.
bool repeatsCache(const ChannelHTTPResponse& response, const ChannelCache& cache) {
    return response.data == cache.bytes &&
           response.contentType.value_or(QString()) == cache.contentType &&
           response.entityTag == cache.entityTag && cache.manifestURL == response.finalURL;
}

// The new manifest of a 200 response, or the error that refuses it; neither when the response
// repeats the usable stored cache.
struct ReceivedPublication {
    std::optional<ChannelPublicationFetcher::Publication> publication;
    std::exception_ptr failure;
};

ReceivedPublication receivedPublication(const ChannelPublicationFetcher::ManifestDecoding& decoding,
                                        const ChannelHTTPResponse& response, const QUuid& channelID,
                                        const std::optional<UsableCache>& usable,
                                        const std::optional<ChannelCache>& stored) {
    // The stored cache was decoded and checked in this refresh: the same bytes need no second
    // decode.
    if (usable && stored && repeatsCache(response, *stored)) {
        return {};
    }
    try {
        const QString contentType = response.contentType.value_or(QString());
        auto snapshot =
            std::make_shared<const ChannelSnapshot>(decoding(response.data, contentType));
        ChannelArticleEndpoints::validateContentPages(*snapshot, response.finalURL);
        if (snapshot->channel.id != channelID) {
            throw ChannelInstallationError::identityChanged(channelID, snapshot->channel.id);
        }
        if (usable) {
            checkViewKinds(*snapshot, usable->viewKinds);
        }
        ChannelCache newCache{response.data, contentType, snapshot->publication.id,
                              response.entityTag, response.finalURL};
        return {ChannelPublicationFetcher::Publication{std::move(snapshot), std::move(newCache)},
                nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

QCoro::Task<ChannelPublicationFetcher::Result> fetchPublication(
    std::shared_ptr<ChannelHTTPClient> client, ChannelPublicationFetcher::ManifestDecoding decoding,
    ChannelURL url, QUuid channelID, std::optional<ChannelCache> cache,
    ChannelPublicationFetcher::ResponseObserver observer, TaskCancellationHandle cancellation) {
    // Both decodings of a large manifest take long; they run on a worker thread, and the result
    // is taken from the future once awaited.
    // The bytes are shared, not copied, with the worker's copy.
    const std::optional<ChannelCache> stored = cache;
    const QFuture<std::optional<UsableCache>> checkingCache =
        runOnWorkerThread([decoding, url, channelID, cache = std::move(cache)] {
            return usableCache(decoding, url, channelID, cache);
        });
    co_await checkingCache;
    throwIfCancelled(cancellation);
    const std::optional<UsableCache> usable = checkingCache.result();
    const std::optional<QString> entityTag = usable ? usable->entityTag : std::nullopt;

    ChannelHTTPResponse response = co_await send(client, url, entityTag, observer, cancellation);
    if (response.statusCode == statusNotModified) {
        if (entityTag) {
            co_return ChannelPublicationFetcher::NotModified{};
        }
        // A 304 to a request without our entity tag confirms nothing we hold: ask once more,
        // unconditionally.
        response = co_await send(client, url, std::nullopt, observer, cancellation);
    }
    if (response.statusCode != statusOK) {
        throw ChannelInstallationError::httpStatus(response.statusCode);
    }

    const QFuture<ReceivedPublication> receiving =
        runOnWorkerThread([decoding, response = std::move(response), channelID, usable, stored] {
            return receivedPublication(decoding, response, channelID, usable, stored);
        });
    co_await receiving;
    throwIfCancelled(cancellation);
    ReceivedPublication received = receiving.result();
    if (received.failure) {
        std::rethrow_exception(received.failure);
    }
    if (!received.publication) {
        co_return ChannelPublicationFetcher::NotModified{};
    }
    co_return std::move(*received.publication);
}

} // namespace

ChannelPublicationFetcher::ChannelPublicationFetcher(std::shared_ptr<ChannelHTTPClient> client,
                                                     ChannelManifestDecoder decoder)
    : ChannelPublicationFetcher(std::move(client),
                                [decoder](const QByteArray& data, const QString& contentType) {
                                    return decoder.decode(data, contentType);
                                }) {}

ChannelPublicationFetcher::ChannelPublicationFetcher(std::shared_ptr<ChannelHTTPClient> client,
                                                     ManifestDecoding decoding)
    : client_(std::move(client)), decoding_(std::move(decoding)) {}

QCoro::Task<ChannelPublicationFetcher::Result>
ChannelPublicationFetcher::fetch(ChannelURL url, QUuid channelID, std::optional<ChannelCache> cache,
                                 ResponseObserver responseObserver,
                                 TaskCancellationHandle cancellation) const {
    return fetchPublication(client_, decoding_, std::move(url), channelID, std::move(cache),
                            std::move(responseObserver), std::move(cancellation));
}

} // namespace orrisweave
