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

// Whether the response holds the stored cache's manifest: the same body under the same content
// type, so the same revision.
bool repeatsBytes(const ChannelHTTPResponse& response, const ChannelCache& cache) {
    return response.data == cache.bytes &&
           response.contentType.value_or(QString()) == cache.contentType;
}

// Whether it is the stored cache over again: the same bytes, entity tag and final address.
// Storing it would change nothing, however large it is.
bool repeatsCache(const ChannelHTTPResponse& response, const ChannelCache& cache) {
    return repeatsBytes(response, cache) && response.entityTag == cache.entityTag &&
           cache.manifestURL == response.finalURL;
}

// What a 200 response brings: a new manifest, new validators for the stored one, or neither when
// it repeats the usable stored cache; or the error that refuses it.
struct ReceivedPublication {
    std::optional<ChannelPublicationFetcher::Publication> publication;
    std::optional<ChannelPublicationFetcher::Revalidated> revalidated;
    std::exception_ptr failure;
};

// The stored bytes under another entity tag or from another address of their origin are only new
// validators: the tag makes the next refresh a 304, and the content pages resolve against the new
// address as they did against the old one, which the stored cache was checked with. The stored
// cache was decoded and checked in this refresh: the same bytes need no second decode.
std::optional<ChannelPublicationFetcher::Revalidated>
revalidation(const ChannelHTTPResponse& response, const ChannelURL& url,
             const ChannelCache& stored) {
    if (!repeatsBytes(response, stored) ||
        !hasSameWrittenOrigin(response.finalURL, stored.manifestURL.value_or(url))) {
        return std::nullopt;
    }
    return ChannelPublicationFetcher::Revalidated{response.entityTag, response.finalURL};
}

ReceivedPublication receivedPublication(const ChannelPublicationFetcher::ManifestDecoding& decoding,
                                        const ChannelHTTPResponse& response, const ChannelURL& url,
                                        const QUuid& channelID,
                                        const std::optional<UsableCache>& usable,
                                        const std::optional<ChannelCache>& stored) {
    if (usable && stored && repeatsCache(response, *stored)) {
        return {};
    }
    if (usable && stored) {
        if (auto revalidated = revalidation(response, url, *stored)) {
            return {std::nullopt, std::move(revalidated), nullptr};
        }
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
                std::nullopt, nullptr};
    } catch (...) {
        return {std::nullopt, std::nullopt, std::current_exception()};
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

    const QFuture<ReceivedPublication> receiving = runOnWorkerThread(
        [decoding, response = std::move(response), url, channelID, usable, stored] {
            return receivedPublication(decoding, response, url, channelID, usable, stored);
        });
    co_await receiving;
    throwIfCancelled(cancellation);
    ReceivedPublication received = receiving.result();
    if (received.failure) {
        std::rethrow_exception(received.failure);
    }
    if (received.publication) {
        co_return std::move(*received.publication);
    }
    if (received.revalidated) {
        co_return std::move(*received.revalidated);
    }
    co_return ChannelPublicationFetcher::NotModified{};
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
