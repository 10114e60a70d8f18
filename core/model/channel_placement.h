#pragma once

#include "core/model/channel_url.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace orrisweave {

class CanonicalJSONWriter;

// A nested collection placed in a collection.
struct ChannelCollectionPlacement {
    QUuid id;
    QUuid collectionID;

    friend bool operator==(const ChannelCollectionPlacement&,
                           const ChannelCollectionPlacement&) = default;
};

// A record placed in a collection.
struct ChannelRecordPlacement {
    QUuid id;
    QUuid recordID;

    friend bool operator==(const ChannelRecordPlacement&, const ChannelRecordPlacement&) = default;
};

// A link out of the Channel.
struct ChannelExternalPlacement {
    QUuid id;
    QString title;
    std::optional<QString> summary;
    std::optional<ChannelURL> imageURL;
    ChannelURL url;

    friend bool operator==(const ChannelExternalPlacement& a, const ChannelExternalPlacement& b);
};

// One entry of a collection: a nested collection, a record or an external link. Identified by the
// `id` of whichever case it is. Placements of different cases are never equal.
//
// The external case is much larger than the other two and rare, so it is held behind a shared
// immutable pointer: a placement stays small however many a Channel has.
class ChannelPlacement {
public:
    enum class Kind : std::uint8_t { collection, record, external };

    ChannelPlacement(ChannelCollectionPlacement collection) : payload_(collection) {}
    ChannelPlacement(ChannelRecordPlacement record) : payload_(record) {}
    ChannelPlacement(ChannelExternalPlacement external)
        : payload_(std::make_shared<const ChannelExternalPlacement>(std::move(external))) {}

    static ChannelPlacement collection(const QUuid& id, const QUuid& collectionID) {
        return ChannelCollectionPlacement{id, collectionID};
    }
    static ChannelPlacement record(const QUuid& id, const QUuid& recordID) {
        return ChannelRecordPlacement{id, recordID};
    }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const QUuid& id() const;

    // The payload of the case, or null when the placement is another case.
    const ChannelCollectionPlacement* asCollection() const {
        return std::get_if<ChannelCollectionPlacement>(&payload_);
    }
    const ChannelRecordPlacement* asRecord() const {
        return std::get_if<ChannelRecordPlacement>(&payload_);
    }
    const ChannelExternalPlacement* asExternal() const;

    // {"collection":{"id","collectionID"}}, {"record":{"id","recordID"}} or
    // {"external":{"id","title","summary"?,"imageURL"?,"url"}}.
    void encode(CanonicalJSONWriter& writer) const;

    friend bool operator==(const ChannelPlacement& a, const ChannelPlacement& b);

private:
    std::variant<ChannelCollectionPlacement, ChannelRecordPlacement,
                 std::shared_ptr<const ChannelExternalPlacement>>
        payload_;
};

} // namespace orrisweave
