/*
 * Builds one collection of a channel manifest, with its placements, from parsed JSON.
 * readCollection() checks the element's shape, reads the placements array, and hands each item to
 * readPlacement(), which picks one of three forms by the item's "kind" text. A ManifestPath
 * travels beside each value so that a refusal can name the place in the document. The order of the
 * reads matters, since it decides which of several errors is reported.
 */
#include "core/model/manifest_collection_reader.h"

#include "core/model/contract_error.h"
#include "core/model/manifest_value_readers.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Marked noreturn so that readPlacement() can end in a refusal without a return value.
[[noreturn]] void refuse(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// Null gives no image; anything else must be an HTTPS address.
std::optional<ChannelURL> readImageURL(const JSONValue& object, const ManifestPath& path) {
    const std::optional<JSONValue> value = object.member(u"imageUrl");
    // Only an explicit null is settled here. A missing key goes on to readURL() as an empty
    // optional, so the two cases stay distinct.
    if (value && value->isNull()) {
        return std::nullopt;
    }
    return readURL(value, path.member(u"imageUrl"), true);
}

// The caller has already matched "kind", so it is listed among the keys but not read again.
ChannelPlacement readExternalPlacement(const JSONValue& element, const ManifestPath& path,
                                       const ManifestDecodingContext& context) {
    static const ManifestKeySet keys{u"id"_s,      u"kind"_s,     u"title"_s,
                                     u"summary"_s, u"imageUrl"_s, u"url"_s};
    const auto at = [&](QStringView key) { return path.member(key); };
    checkStructuralProperties(element, path, keys, {}, context);
    // A braced list evaluates left to right: the members are read in the order written.
    return ChannelExternalPlacement{
        readUUID(element.member(u"id"), at(u"id")),
        readString(element.member(u"title"), at(u"title")),
        readNullableString(element.member(u"summary"), at(u"summary")),
        readImageURL(element, path),
        readURL(element.member(u"url"), at(u"url"), false),
    };
}

} // namespace

ChannelPlacement readPlacement(const JSONValue& element, const ManifestPath& path,
                               const ManifestDecodingContext& context) {
    static const ManifestKeySet collectionKeys{u"id"_s, u"kind"_s, u"collectionId"_s};
    static const ManifestKeySet recordKeys{u"id"_s, u"kind"_s, u"recordId"_s};
    const auto at = [&](QStringView key) { return path.member(key); };
    // Tested first so that a non-object is refused as such and not for its "kind".
    if (!element.isObject()) {
        refuse(path.text() + u" must be an object"_s);
    }
    const ManifestPath kindPath = at(u"kind");
    const std::optional<JSONValue> kindValue = element.member(u"kind");
    if (!kindValue || !kindValue->isString()) {
        // Missing and non-text kinds both go to readString() for their message. The dereference
        // below depends on this call not returning.
        readString(kindValue, kindPath); // refuses
    }
    // Compared as exact text, so the UTF-8 bytes decide.
    const QByteArrayView kind = kindValue->stringUTF8();
    // The match is case-sensitive, so "Collection" falls through to the refusal at the end. Each
    // branch checks the element against its own key set, which is why the kind has to be known
    // before the structure is checked.
    if (kind == QByteArrayView("collection")) {
        checkStructuralProperties(element, path, collectionKeys, {}, context);
        // Read into a local first because C++ leaves the evaluation order of function arguments
        // open. With both reads inside the call, an element with two bad identifiers could be
        // refused for either one.
        const QUuid id = readUUID(element.member(u"id"), at(u"id"));
        return ChannelPlacement::collection(
            id, readUUID(element.member(u"collectionId"), at(u"collectionId")));
    }
    if (kind == QByteArrayView("record")) {
        checkStructuralProperties(element, path, recordKeys, {}, context);
        const QUuid id = readUUID(element.member(u"id"), at(u"id"));
        return ChannelPlacement::record(id, readUUID(element.member(u"recordId"), at(u"recordId")));
    }
    if (kind == QByteArrayView("external")) {
        return readExternalPlacement(element, path, context);
    }
    refuse(kindPath.text() + u" is unsupported"_s);
}

ChannelCollection readCollection(const JSONValue& element, qsizetype index,
                                 const ManifestDecodingContext& context) {
    static const ManifestKeySet keys{u"id"_s,      u"slug"_s,     u"name"_s,
                                     u"summary"_s, u"imageUrl"_s, u"placements"_s};
    const ManifestPath collections(u"$.collections");
    // The index serves only to name this collection in messages; the element itself is passed in.
    const ManifestPath path = collections.element(index);
    const auto at = [&](QStringView key) { return path.member(key); };
    if (!element.isObject()) {
        refuse(path.text() + u" must be an object"_s);
    }
    checkStructuralProperties(element, path, keys, {}, context);
    const ManifestPath placementsPath = at(u"placements");
    // The placements are read before the collection's own fields, so a bad placement is reported
    // ahead of a bad slug or name.
    const JSONValue::ElementRange placements =
        readArray(element.member(u"placements"), placementsPath);
    ChannelCollection collection;
    collection.placements.reserve(static_cast<std::size_t>(placements.size()));
    qsizetype placementIndex = 0;
    for (const JSONValue& placement : placements) {
        // A Channel's placements span much of the document; fetch those ahead meanwhile.
        placements.prefetchNodesUnder(placementIndex + 16);
        // Text is requested 8 items ahead and nodes 16 ahead, so the nodes have time to arrive
        // before the text hint needs them: item 20 has its nodes requested at item 4 and its text
        // at item 12. Positions past the end are ignored by the range, so the last items need no
        // special case.
        placements.prefetchTextOf(placementIndex + 8);
        // The increment comes after both hints and happens once per item, so the path index
        // matches the item being read, starting from 0.
        collection.placements.push_back(
            readPlacement(placement, placementsPath.element(placementIndex++), context));
    }
    collection.id = readUUID(element.member(u"id"), at(u"id"));
    collection.slug = readString(element.member(u"slug"), at(u"slug"));
    collection.name = readString(element.member(u"name"), at(u"name"));
    collection.summary = readNullableString(element.member(u"summary"), at(u"summary"));
    collection.imageURL = readImageURL(element, path);
    return collection;
}

} // namespace orrisweave
