/*
 * Screens the object types, records and collections of a manifest while they are still raw JSON,
 * and picks the elements to be typed. Array lengths are checked before lists or tables are built,
 * and identities before any walk. Later steps lean on the earlier ones: the walk from the views
 * looks collections up in the identity map, and acceptedID dereferences ids without testing them.
 * Narrowing replaces the lists in place, and the object types it keeps depend on the records it
 * has just kept.
 */
#include "core/model/manifest_section_reader.h"

#include "core/model/contract_error.h"
#include "core/model/manifest_value_readers.h"
#include "core/model/object_type_identity.h"
#include "core/model/uuid_hash_table.h"
#include "core/model/uuid_text.h"

#include <QUuid>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

using CollectionMap = UUIDHashTable<JSONValue>;

std::vector<JSONValue> listOf(JSONValue::ElementRange range) {
    std::vector<JSONValue> list;
    list.reserve(static_cast<std::size_t>(range.size()));
    for (const JSONValue& element : range) {
        list.push_back(element);
    }
    return list;
}

// The limit itself is allowed: with a limit of 500, a count of 500 passes and 501 throws.
void checkContentCount(qsizetype count, std::int64_t limit) {
    if (count > limit) {
        throw ChannelContractError::resourceLimitExceeded(u"content count exceeds "_s +
                                                          QString::number(limit));
    }
}

// The id of an element that readIdentityMap has already accepted.
QUuid acceptedID(const JSONValue& element) {
    // Neither optional is tested here. Calling this on an element that has not been through
    // readIdentityMap could dereference an empty one.
    return *parseUUIDText(element.member(u"id")->stringUTF8());
}

// The id that readUUID would accept from this value, or nothing where it would refuse it.
std::optional<QUuid> plainUUID(const std::optional<JSONValue>& value) {
    // Must accept exactly what readUUID accepts, including its refusal of the null UUID, because
    // checkPlacementIdentities relies on readUUID to throw for whatever is turned down here.
    if (!value || !value->isString()) {
        return std::nullopt;
    }
    const std::optional<QUuid> uuid = parseUUIDText(value->stringUTF8());
    if (!uuid || uuid->isNull()) {
        return std::nullopt;
    }
    return uuid;
}

// The pair has to be unique, not the id alone: versions 1 and 2 of one id pass together, while a
// second version 1 or a version of 0 is refused.
void checkObjectTypeIdentities(const std::vector<JSONValue>& objectTypes,
                               const ChannelClientLimits& limits) {
    std::unordered_set<ObjectTypeIdentity, ObjectTypeIdentityHash> seen;
    seen.reserve(objectTypes.size());
    for (const JSONValue& element : objectTypes) {
        const QUuid id = readUUID(element.member(u"id"), u"objectType.id");
        const std::int64_t version = readInteger(element.member(u"version"), u"objectType.version");
        if (version <= 0 || !seen.insert({id, version}).second) {
            throw ChannelContractError::invalidManifest(
                u"invalid or duplicate object-type identity"_s);
        }
        // Only the length is judged. Fields that are missing or not an array pass this step
        // without a message.
        const std::optional<JSONValue> fields = element.member(u"fields");
        if (fields && fields->isArray() && fields->size() > limits.maximumFieldsPerObjectType) {
            throw ChannelContractError::resourceLimitExceeded(u"fields per object type"_s);
        }
    }
}

// Makes two passes over the collections: the first only adds up placement counts to size the
// table, the second checks the running total and the ids. One table serves all collections, so an
// id used in two different collections is a duplicate too.
void checkPlacementIdentities(const std::vector<JSONValue>& collections,
                              const ChannelClientLimits& limits) {
    // Sized for every placement up front (no more than the limit allows), so the table of
    // 100,000 ids is not rebuilt as it fills.
    std::int64_t expected = 0;
    for (std::size_t index = 0; index < collections.size(); ++index) {
        // Requests the nodes of the collection eight places ahead while this one is read. The
        // bound keeps the access inside the vector for the last eight.
        if (index + 8 < collections.size()) {
            collections[index + 8].prefetchNodes();
        }
        const JSONValue& collection = collections[index];
        const std::optional<JSONValue> placements = collection.member(u"placements");
        expected += placements && placements->isArray() ? placements->size() : 0;
    }
    // Clamped at both ends: 250,000 placements under a limit of 100,000 reserve room for 100,000,
    // and a negative limit gives 0 instead of wrapping to a huge size in the cast below.
    const std::int64_t room =
        std::max<std::int64_t>(0, std::min(expected, limits.maximumPlacements));
    UUIDHashSet seen(static_cast<std::size_t>(room));
    std::vector<QUuid> ids;
    std::int64_t total = 0;
    for (const JSONValue& collection : collections) {
        const std::optional<JSONValue> placements = collection.member(u"placements");
        if (!placements || !placements->isArray()) {
            continue;
        }
        // The total is checked before this collection's placements are looked at.
        total += placements->size();
        // With a limit of 100 and collections of 60 and 50 placements, the second makes the total
        // 110 and throws before its ids are read, but after the ids of the first were checked.
        if (total > limits.maximumPlacements) {
            throw ChannelContractError::resourceLimitExceeded(u"placements"_s);
        }
        // The collection's ids are read first and their slots fetched together; an id that does
        // not read is refused in its turn, after the ids before it were checked.
        ids.clear();
        // Holds the first placement whose id does not read. The refusal is put off so that errors
        // keep document order: for the ids A, A and a malformed one, the duplicate is reported.
        std::optional<JSONValue> unread;
        const JSONValue::ElementRange elements = placements->elements();
        qsizetype index = 0;
        for (const JSONValue& placement : elements) {
            elements.prefetchNodesUnder(index + 16);
            elements.prefetchTextOf(index + 8);
            ++index;
            const std::optional<QUuid> id = plainUUID(placement.member(u"id"));
            if (!id) {
                unread = placement;
                break;
            }
            // The slot is requested now and used in the loop below, which gives the memory time to
            // arrive while further ids are read.
            seen.prefetch(*id);
            ids.push_back(*id);
        }
        for (const QUuid& id : ids) {
            if (!seen.insert(id)) {
                throw ChannelContractError::invalidManifest(
                    u"placement IDs must be unique across a Channel"_s);
            }
        }
        // Called for its exception alone, which carries the message for this id. If it accepted an
        // id that plainUUID refuses, the placements after it would go unchecked.
        if (unread) {
            readUUID(unread->member(u"id"), u"placement.id");
        }
    }
}

// Ids gathered by the walk. They are only names taken from views and placements, so either set may
// hold an id that no element of the manifest carries.
struct Reach {
    UUIDHashSet collections; // every id taken off the walk's stack
    UUIDHashSet records;
};

// Walks the collection placements from the start collections of the views, each collection once.
Reach reachFromViews(const std::vector<ChannelView>& views, const CollectionMap& collections) {
    // An explicit stack instead of recursion, so a long chain of nested collections does not
    // deepen the call stack.
    std::vector<QUuid> stack;
    for (const ChannelView& view : views) {
        if (view.startCollectionID) {
            stack.push_back(*view.startCollectionID);
        }
    }
    Reach reach;
    while (!stack.empty()) {
        const QUuid id = stack.back();
        stack.pop_back();
        // This ends cycles. If A places B and B places A, the walk takes A, then B, then A again,
        // and the second A is skipped here. An id may therefore sit on the stack more than once.
        if (!reach.collections.insert(id)) {
            continue;
        }
        const JSONValue* found = collections.find(id);
        // A view or placement may name a collection that does not exist. The walk passes over it
        // without an error.
        if (!found) {
            continue;
        }
        // Stricter than checkPlacementIdentities, which skips a collection without a placements
        // array: once a collection is reached, a missing or wrong one throws.
        const JSONValue::ElementRange placements =
            readArray(found->member(u"placements"), u"collection.placements");
        for (const JSONValue& placement : placements) {
            const std::optional<JSONValue> kind = placement.member(u"kind");
            // A placement with an unreadable kind leads nowhere and is not refused here. The same
            // goes for kinds other than the two below.
            if (!kind || !kind->isString()) {
                continue;
            }
            const QByteArrayView kindText = kind->stringUTF8();
            if (kindText == QByteArrayView("collection")) {
                stack.push_back(
                    readUUID(placement.member(u"collectionId"), u"placement.collectionId"));
            } else if (kindText == QByteArrayView("record")) {
                reach.records.insert(
                    readUUID(placement.member(u"recordId"), u"placement.recordId"));
            }
        }
    }
    return reach;
}

// Copies the matches in their old order. An element's index afterwards is its place among those
// kept: dropping the second of three moves the third from index 2 to 1.
template <typename Keep>
std::vector<JSONValue> keptElements(const std::vector<JSONValue>& elements, Keep&& keep) {
    std::vector<JSONValue> kept;
    std::copy_if(elements.begin(), elements.end(), std::back_inserter(kept), keep);
    return kept;
}

// Keeps what the supported views reach; the lists stay in document order.
void narrowToReachableContent(ManifestContentSections& sections,
                              const std::vector<ChannelView>& views,
                              const CollectionMap& collections) {
    const Reach reach = reachFromViews(views, collections);
    sections.records = keptElements(sections.records, [&](const JSONValue& record) {
        return reach.records.contains(acceptedID(record));
    });
    // Filled from the records that survived the filter above, so the order matters: gathered
    // earlier, it would also keep object types that only dropped records use.
    ObjectTypeIdentityKeys used;
    for (const JSONValue& record : sections.records) {
        const QUuid id = readUUID(record.member(u"objectTypeId"), u"record.objectTypeId");
        const std::int64_t version =
            readInteger(record.member(u"objectTypeVersion"), u"record.objectTypeVersion");
        used.insert(objectTypeIdentityKeyText(id, version));
    }
    sections.objectTypes = keptElements(sections.objectTypes, [&](const JSONValue& objectType) {
        return objectTypeIdentityKey(objectType, used);
    });
    sections.collections = keptElements(sections.collections, [&](const JSONValue& collection) {
        return reach.collections.contains(acceptedID(collection));
    });
}

} // namespace

ManifestContentSections readContentSections(const JSONValue& root,
                                            const std::vector<ChannelView>& views,
                                            const ManifestDecodingContext& context) {
    const ChannelClientLimits& limits = context.limits;
    const JSONValue::ElementRange objectTypes =
        readArray(root.member(u"objectTypes"), u"$.objectTypes");
    const JSONValue::ElementRange records = readArray(root.member(u"records"), u"$.records");
    const JSONValue::ElementRange collections =
        readArray(root.member(u"collections"), u"$.collections");

    // Lengths are known without visiting the elements, so an oversized array is refused before the
    // copies and tables below are made.
    checkContentCount(static_cast<qsizetype>(views.size()), limits.maximumViews);
    checkContentCount(objectTypes.size(), limits.maximumObjectTypes);
    checkContentCount(records.size(), limits.maximumRecords);
    checkContentCount(collections.size(), limits.maximumCollections);

    ManifestContentSections sections{listOf(objectTypes), listOf(records), listOf(collections)};
    const CollectionMap collectionMap = readIdentityMap(collections, u"collection");
    // Called only for its checks; the returned table is dropped. The one for collections is kept
    // for the walk.
    readIdentityMap(records, u"record");
    checkObjectTypeIdentities(sections.objectTypes, limits);
    checkPlacementIdentities(sections.collections, limits);

    // Without an unsupported view nothing is dropped, not even a record that no view reaches.
    const bool hasUnsupportedView =
        std::any_of(views.begin(), views.end(), [](const ChannelView& view) {
            return view.kind == ChannelViewKind::unsupported;
        });
    if (hasUnsupportedView) {
        narrowToReachableContent(sections, views, collectionMap);
    }
    return sections;
}

} // namespace orrisweave
