#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/network/cancellation.h"
#include "core/network/channel_cache.h"
#include "core/network/channel_http_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orrisweave {

// Refreshes one installed Channel with a conditional GET based on its stored manifest, and
// answers either that nothing changed or with the new validated snapshot and the cache to store
// in place of the old one. It writes nothing itself and keeps nothing between calls.
class ChannelPublicationFetcher final {
public:
    // A new manifest was received and accepted; `cache` is the one to store.
    struct Publication {
        ChannelSnapshotPtr snapshot;
        ChannelCache cache;
    };
    // The server confirmed the stored manifest: a 304, or a 200 that repeats it exactly (body,
    // content type, entity tag and final address), as a server without validators answers.
    struct NotModified {
        friend bool operator==(NotModified, NotModified) { return true; }
    };
    // A 200 that repeats the stored manifest to the byte under another entity tag, or from
    // another address of the same origin (against which its content pages resolve alike): the
    // content is the stored one, and only these two are new.
    struct Revalidated {
        std::optional<QString> entityTag;
        ChannelURL manifestURL;

        friend bool operator==(const Revalidated&, const Revalidated&) = default;
    };
    using Result = std::variant<Publication, NotModified, Revalidated>;

    // Called on the main thread with every response, before it is judged.
    using ResponseObserver = std::function<void(const ChannelHTTPResponse&)>;
    // The manifest pipeline: a body and its content type to a validated snapshot. Called on a
    // worker thread, so that a large manifest does not hold up the main thread; it must touch
    // nothing that thread owns.
    using ManifestDecoding =
        std::function<ChannelSnapshot(const QByteArray& data, const QString& contentType)>;

    ChannelPublicationFetcher(std::shared_ptr<ChannelHTTPClient> client,
                              ChannelManifestDecoder decoder);
    ChannelPublicationFetcher(std::shared_ptr<ChannelHTTPClient> client, ManifestDecoding decoding);

    // Asks `url` for the manifest of `channelID`, sending the entity tag of `cache` when that
    // cache still decodes to this Channel at its revision. A 304 to a request that carried no
    // entity tag is asked once more without one; no fetch sends more than two requests.
    //
    // Throws: ChannelContractError::unsafeURL for `url` or a response's final address; the
    // transport's errors unchanged; TaskCancelledError once `cancellation` fires;
    // ChannelInstallationError::storageProhibited for "no-store" (whatever the status),
    // ::httpStatus for any other status than 200, ::identityChanged when the manifest names
    // another Channel; the decoder's and the Content Page checks' ChannelContractError; and
    // ChannelContractError::invalidManifest when a view the stored manifest had changes kind
    // (to or from `unsupported` excepted). A stored cache that cannot be used is never an error.
    //
    // A 200 that repeats a usable stored cache exactly is answered NotModified, neither decoded
    // again nor handed back to be stored; one that repeats its bytes and content type under
    // another entity tag or from another address of the same origin is answered Revalidated,
    // not decoded again either. The same bytes from another origin are decoded as new content.
    //
    // The fetcher's client and decoding are copied into the task, so the fetcher itself may go
    // away while it runs. The stored cache and the response are decoded and checked on a worker
    // thread; the task resumes on the main thread.
    QCoro::Task<Result> fetch(ChannelURL url, QUuid channelID, std::optional<ChannelCache> cache,
                              ResponseObserver responseObserver,
                              TaskCancellationHandle cancellation = {}) const;

private:
    std::shared_ptr<ChannelHTTPClient> client_;
    ManifestDecoding decoding_;
};

} // namespace orrisweave
