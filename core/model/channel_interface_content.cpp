#include "core/model/channel_interface_content.h"

#include "core/model/canonical_json_writer.h"
#include "core/model/contract_error.h"
#include "core/model/object_type_identity.h"
#include "core/model/parallel_work.h"
#include "core/model/uuid_hash_table.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

[[noreturn]] void refuse(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

template <typename T> UUIDHashTable<std::size_t> positionsByID(const std::vector<T>& elements) {
    UUIDHashTable<std::size_t> positions(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        positions.tryEmplace(elements[i].id, i);
    }
    return positions;
}

// What a view contributes itself; its id, start collection and other bindings are left out.
struct ViewDefinition {
    const ChannelView& view;

    void encode(CanonicalJSONWriter& writer) const {
        writer.beginObject();
        writer.key(u"name");
        writer.string(view.name);
        writer.key(u"kind");
        writer.string(rawText(view.kind));
        if (view.downloadFields) {
            writer.key(u"downloadFields");
            view.downloadFields->encode(writer);
        }
        if (view.map && view.map->openingView) {
            writer.key(u"mapOpeningView");
            view.map->openingView->encode(writer);
        }
        writer.endObject();
    }
};

// Records fingerprinted together by one worker; fewer records than this are done on the calling
// thread as they are reached.
constexpr std::size_t recordsPerChunk = 512;

// One call of viewFingerprints: digests memoised by list position, computed when first reached.
class FingerprintRun {
public:
    explicit FingerprintRun(const ChannelSnapshot& snapshot)
        : snapshot_(snapshot), recordPositions_(positionsByID(snapshot.records)),
          collectionPositions_(positionsByID(snapshot.collections)),
          recordDigests_(snapshot.records.size()), collectionDigests_(snapshot.collections.size()),
          walkStates_(snapshot.collections.size(), WalkState::unvisited) {
        objectTypePositions_.reserve(snapshot.objectTypes.size());
        for (std::size_t i = 0; i < snapshot.objectTypes.size(); ++i) {
            const ChannelObjectType& type = snapshot.objectTypes[i];
            objectTypePositions_.try_emplace({type.id, type.version}, i);
        }
        objectTypeDigests_.resize(snapshot.objectTypes.size());
    }

    ChannelInterfaceFingerprints run() {
        precomputeRecordDigests();
        ChannelInterfaceFingerprints fingerprints;
        for (const ChannelView& view : snapshot_.views) {
            if (!view.startCollectionID || view.kind == ChannelViewKind::unsupported) {
                continue;
            }
            const std::size_t* start = collectionPositions_.find(*view.startCollectionID);
            if (!start) {
                refuse(u"view.startCollectionId must reference a collection"_s);
            }
            const QByteArray& content = collectionDigest(*start);
            fingerprints[view.id] = digest(encoded(ViewDefinition{view}), {&content});
        }
        return fingerprints;
    }

private:
    enum class WalkState : std::uint8_t { unvisited, visiting, visited };

    // SHA-256 over the encoded value followed by the child digests, in one hash.
    static QByteArray digest(const QByteArray& encoded,
                             const std::vector<const QByteArray*>& children) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(encoded);
        for (const QByteArray* child : children) {
            hash.addData(*child);
        }
        return hash.result();
    }

    // The records of a large snapshot are most of the work: their digests are computed up front, in
    // contiguous chunks on worker threads, each with a writer of its own and writing only its own
    // slots. A record that fails here (a missing object type, a value JSON cannot hold) keeps an
    // empty slot and fails again where the walk reaches it, so that what is refused, and with which
    // error, stays what the walk alone would give.
    void precomputeRecordDigests() {
        const std::size_t records = snapshot_.records.size();
        if (records <= recordsPerChunk) {
            return;
        }
        for (std::size_t i = 0; i < snapshot_.objectTypes.size(); ++i) {
            try {
                objectTypeDigests_[i] = digest(encoded(snapshot_.objectTypes[i]), {});
            } catch (...) {
                writer_ = CanonicalJSONWriter();
            }
        }
        const std::size_t chunks = (records + recordsPerChunk - 1) / recordsPerChunk;
        forEachIndexInParallel(chunks, [&](std::size_t chunk) {
            const std::size_t end = std::min(records, (chunk + 1) * recordsPerChunk);
            CanonicalJSONWriter writer;
            for (std::size_t i = chunk * recordsPerChunk; i < end; ++i) {
                try {
                    recordDigests_[i] = recordDigestBeforeTheWalk(snapshot_.records[i], writer);
                } catch (...) {
                    writer = CanonicalJSONWriter();
                }
            }
        });
    }

    // Empty when the record's object type is missing or failed; reads only what no worker writes.
    QByteArray recordDigestBeforeTheWalk(const ChannelRecord& record,
                                         CanonicalJSONWriter& writer) const {
        const auto type =
            objectTypePositions_.find({record.objectTypeID, record.objectTypeVersion});
        if (type == objectTypePositions_.end() || objectTypeDigests_[type->second].isEmpty()) {
            return {};
        }
        record.encode(writer);
        return digest(writer.take(), {&objectTypeDigests_[type->second]});
    }

    const QByteArray& objectTypeDigest(const QUuid& id, std::int64_t version) {
        const auto found = objectTypePositions_.find({id, version});
        if (found == objectTypePositions_.end()) {
            refuse(u"a record references a missing object-type version"_s);
        }
        QByteArray& memo = objectTypeDigests_[found->second];
        if (memo.isEmpty()) {
            memo = digest(encoded(snapshot_.objectTypes[found->second]), {});
        }
        return memo;
    }

    const QByteArray& recordDigest(const QUuid& id) {
        const std::size_t* position = recordPositions_.find(id);
        if (!position) {
            refuse(u"a placement references a missing record"_s);
        }
        QByteArray& memo = recordDigests_[*position];
        if (memo.isEmpty()) {
            const ChannelRecord& record = snapshot_.records[*position];
            const QByteArray& type =
                objectTypeDigest(record.objectTypeID, record.objectTypeVersion);
            memo = digest(encoded(record), {&type});
        }
        return memo;
    }

    std::size_t collectionPosition(const QUuid& id) const {
        const std::size_t* position = collectionPositions_.find(id);
        if (!position) {
            refuse(u"a placement references a missing collection"_s);
        }
        return *position;
    }

    // Children before parents, with a stack of our own: the depth of a collection chain never
    // becomes the depth of the call stack.
    const QByteArray& collectionDigest(std::size_t start) {
        struct Frame {
            std::size_t collection;
            std::size_t nextPlacement;
        };
        std::vector<Frame> stack;
        const auto enter = [&](std::size_t collection) {
            if (walkStates_[collection] == WalkState::visiting) {
                refuse(u"collection placements contain a cycle"_s);
            }
            if (walkStates_[collection] == WalkState::unvisited) {
                walkStates_[collection] = WalkState::visiting;
                stack.push_back({collection, 0});
            }
        };
        enter(start);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const ChannelCollection& collection = snapshot_.collections[top.collection];
            if (top.nextPlacement < collection.placements.size()) {
                const ChannelPlacement& placement = collection.placements[top.nextPlacement++];
                if (const ChannelCollectionPlacement* nested = placement.asCollection()) {
                    enter(collectionPosition(nested->collectionID));
                }
                continue;
            }
            collectionDigests_[top.collection] = collectionDigestOfFinished(collection);
            walkStates_[top.collection] = WalkState::visited;
            stack.pop_back();
        }
        return collectionDigests_[start];
    }

    // Every nested collection of `collection` already has its digest.
    QByteArray collectionDigestOfFinished(const ChannelCollection& collection) {
        std::vector<const QByteArray*> children;
        children.reserve(collection.placements.size());
        for (const ChannelPlacement& placement : collection.placements) {
            if (const ChannelCollectionPlacement* nested = placement.asCollection()) {
                children.push_back(&collectionDigests_[collectionPosition(nested->collectionID)]);
            } else if (const ChannelRecordPlacement* placed = placement.asRecord()) {
                children.push_back(&recordDigest(placed->recordID));
            }
        }
        return digest(encoded(collection), children);
    }

    // The canonical bytes of a value, through the one writer of this call.
    template <typename T> QByteArray encoded(const T& value) {
        value.encode(writer_);
        return writer_.take();
    }

    const ChannelSnapshot& snapshot_;
    CanonicalJSONWriter writer_;
    std::unordered_map<ObjectTypeIdentity, std::size_t, ObjectTypeIdentityHash>
        objectTypePositions_;
    UUIDHashTable<std::size_t> recordPositions_;
    UUIDHashTable<std::size_t> collectionPositions_;
    // Empty until computed; a digest is never empty.
    std::vector<QByteArray> objectTypeDigests_;
    std::vector<QByteArray> recordDigests_;
    std::vector<QByteArray> collectionDigests_;
    std::vector<WalkState> walkStates_;
};

} // namespace

ChannelInterfaceFingerprints
ChannelInterfaceContent::viewFingerprints(const ChannelSnapshot& snapshot) {
    return FingerprintRun(snapshot).run();
}

} // namespace orrisweave
