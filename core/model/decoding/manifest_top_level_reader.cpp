/*
 * Turns the parsed JSON root of a manifest into a ChannelSnapshot, one section after another, and
 * throws at the first refusal. The schema version in the context, not the document's own, picks
 * the key sets and decides whether a home page or a default view is expected. Views are read
 * before the content sections, which need them, and object types and records before the narrowing
 * step, which drops record values that no field names.
 */
#include "core/model/decoding/manifest_top_level_reader.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/manifest_object_type_reader.h"
#include "core/model/decoding/manifest_view_reader.h"
#include "core/model/json_number.h"
#include "core/model/manifest_collection_reader.h"
#include "core/model/manifest_record_reader.h"
#include "core/model/manifest_section_reader.h"
#include "core/model/object_type_identity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Home pages arrived with version 4: the channel describes its owner instead of a default view.
constexpr std::int64_t kHomeSchemaVersion = 4;

[[noreturn]] void refuse(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// Both sets are built once, on first use, and live until the program ends, so the returned
// reference stays valid. Version 3 gets the seven common keys, version 4 the same seven plus home.
const ManifestKeySet& topLevelKeys(std::int64_t schemaVersion) {
    static const ManifestKeySet before{u"schemaVersion"_s, u"publication"_s, u"channel"_s,
                                       u"views"_s,         u"objectTypes"_s, u"records"_s,
                                       u"collections"_s};
    static const ManifestKeySet withHome{u"schemaVersion"_s, u"publication"_s, u"channel"_s,
                                         u"views"_s,         u"objectTypes"_s, u"records"_s,
                                         u"collections"_s,   u"home"_s};
    return schemaVersion >= kHomeSchemaVersion ? withHome : before;
}

// Must stay in step with readChannelMetadata, which reads these keys: from version 4 defaultViewId
// leaves the set, and ownerHandle, createdAt and updatedAt join it.
const ManifestKeySet& channelKeys(std::int64_t schemaVersion) {
    static const ManifestKeySet before{u"id"_s,      u"slug"_s,    u"name"_s,
                                       u"summary"_s, u"iconUrl"_s, u"defaultViewId"_s};
    static const ManifestKeySet withHome{u"id"_s,        u"slug"_s,     u"name"_s,
                                         u"summary"_s,   u"iconUrl"_s,  u"ownerHandle"_s,
                                         u"createdAt"_s, u"updatedAt"_s};
    return schemaVersion >= kHomeSchemaVersion ? withHome : before;
}

// The manifest's own schemaVersion is compared with the media type's before anything else of the
// document: a manifest served under the wrong version says so, whatever else is wrong with it.
void checkDeclaredVersion(const JSONValue& root, const ManifestDecodingContext& context) {
    const std::optional<JSONValue> declared = root.member(u"schemaVersion");
    // A missing or non-numeric version is passed over here; the key check and readInteger in
    // readManifest deal with it later.
    if (!declared || !declared->isNumber()) {
        return;
    }
    const std::optional<std::int64_t> manifestVersion = jsonNumberAsInteger(declared->numberUTF8());
    // With a context version of 9, a declared 9 passes and a declared 8 throws the mismatch error
    // with both numbers. A number that gives no integer is passed over.
    if (manifestVersion && *manifestVersion != context.schemaVersion) {
        throw ChannelContractError::contentTypeSchemaMismatch(context.schemaVersion,
                                                              *manifestVersion);
    }
}

// Only an "overview" home exists; nothing of it reaches the snapshot.
void checkHome(const JSONValue& root, const ManifestDecodingContext& context) {
    static const ManifestKeySet keys{u"kind"_s};
    const JSONValue home = readObject(root.member(u"home"), u"$.home", keys, context);
    if (readString(home.member(u"kind"), u"$.home.kind") != u"overview") {
        refuse(u"$.home.kind must be overview"_s);
    }
}

std::vector<ChannelView> readViews(const JSONValue& root, const ManifestDecodingContext& context) {
    const JSONValue::ElementRange elements = readArray(root.member(u"views"), u"$.views");
    std::vector<ChannelView> views;
    views.reserve(static_cast<std::size_t>(elements.size()));
    qsizetype index = 0;
    for (const JSONValue& element : elements) {
        views.push_back(readView(element, index++, context));
    }
    return views;
}

template <typename Element, typename Read>
std::vector<Element> readEach(const std::vector<JSONValue>& elements, Read read,
                              const ManifestDecodingContext& context) {
    std::vector<Element> result;
    result.reserve(elements.size());
    for (std::size_t index = 0; index < elements.size(); ++index) {
        // The elements lie far apart in a large document; fetch those ahead meanwhile.
        if (index + 8 < elements.size()) {
            // While element 10 is read, the nodes of element 18 are fetched here and the text of
            // element 14 below, whose nodes were asked for at element 6. Adding to the index, not
            // subtracting from the unsigned size, keeps short lists from wrapping round.
            elements[index + 8].prefetchNodes();
        }
        if (index + 4 < elements.size()) {
            elements[index + 4].prefetchText();
        }
        result.push_back(read(elements[index], static_cast<qsizetype>(index), context));
    }
    return result;
}

// The field keys of one object type as the UTF-8 bytes of their NFC forms, which is how object
// keys are stored: canonically equal keys have equal bytes.
class FieldKeys {
public:
    // The form matters: a key written as e followed by U+0301 becomes U+00E9 and is stored as the
    // bytes C3 A9, just like the same key in precomposed form. A key inserted twice does no harm
    // to the search.
    void insert(const QString& key) { keys_.push_back(bytesOf(canonicalForm(key).toUtf8())); }
    // Call once every key is in.
    void seal() { std::sort(keys_.begin(), keys_.end()); }
    // Needs a sealed set, since a binary search on unsorted keys gives wrong answers, and a key
    // that is already UTF-8 in NFC, since bytes are compared as they are.
    bool containsCanonical(QByteArrayView key) const {
        return std::binary_search(
            keys_.begin(), keys_.end(),
            std::string_view(key.data(), static_cast<std::size_t>(key.size())));
    }

private:
    static std::string bytesOf(const QByteArray& bytes) { return bytes.toStdString(); }
    std::vector<std::string> keys_;
};

// Stored member keys are already in the form FieldKeys holds, so their bytes are looked up without
// conversion. A record with no values gives true.
bool keepsEveryValue(const ChannelRecordValues& values, const FieldKeys& keys) {
    for (const JSONMember& member : values.members()) {
        if (!keys.containsCanonical(member.keyUTF8())) {
            return false;
        }
    }
    return true;
}

// Each record keeps only the values that fields of its object type name; a record whose type is
// missing keeps none (the validator refuses it anyway). Unknown keys are dropped without a word,
// so a publisher can add values ahead of the schema that describes them.
void narrowRecordValues(std::vector<ChannelRecord>& records,
                        const std::vector<ChannelObjectType>& objectTypes) {
    // The first type in document order supplies the keys; they are gathered only for types that
    // records use.
    std::unordered_map<ObjectTypeIdentity, const ChannelObjectType*, ObjectTypeIdentityHash> types;
    types.reserve(objectTypes.size());
    for (const ChannelObjectType& objectType : objectTypes) {
        // On a repeated identity try_emplace leaves the earlier entry in place. The map holds
        // pointers into objectTypes, which must not be resized while it is in use.
        types.try_emplace(ObjectTypeIdentity{objectType.id, objectType.version}, &objectType);
    }
    std::unordered_map<const ChannelObjectType*, FieldKeys> keysByType;
    for (ChannelRecord& record : records) {
        const auto type =
            types.find(ObjectTypeIdentity{record.objectTypeID, record.objectTypeVersion});
        if (type == types.end()) {
            record.values = ChannelRecordValues();
            continue;
        }
        // The flag is true only for the first record of a type; the keys are then gathered and
        // sealed once, and later records of that type share them.
        const auto [entry, added] = keysByType.try_emplace(type->second);
        FieldKeys& keys = entry->second;
        if (added) {
            for (const ChannelField& field : type->second->fields) {
                keys.insert(field.key);
            }
            keys.seal();
        }
        // A record that loses nothing is left untouched, which spares building a new set of
        // values.
        if (keepsEveryValue(record.values, keys)) {
            continue;
        }
        // With fields title and size, a record holding title, size and colour comes out with title
        // and size. The predicate receives UTF-16 text, so each key is brought to NFC and UTF-8
        // before the lookup.
        record.values = record.values.filtered([&](QStringView key) {
            return keys.containsCanonical(canonicalForm(key.toString()).toUtf8());
        });
    }
}

} // namespace

ChannelSnapshot readManifest(const JSONValue& root, const ManifestDecodingContext& context) {
    if (!root.isObject()) {
        refuse(u"$ must be an object"_s);
    }
    checkDeclaredVersion(root, context);
    checkStructuralProperties(root, kManifestRootPath, topLevelKeys(context.schemaVersion), {},
                              context);
    if (context.schemaVersion >= kHomeSchemaVersion) {
        checkHome(root, context);
    }
    // The value is dropped; the call is there to refuse a version that checkDeclaredVersion let
    // through because it is no integer.
    readInteger(root.member(u"schemaVersion"), u"$.schemaVersion");

    ChannelSnapshot snapshot;
    snapshot.schemaVersion = context.schemaVersion;
    snapshot.views = readViews(root, context);
    const ManifestContentSections sections = readContentSections(root, snapshot.views, context);
    snapshot.objectTypes =
        readEach<ChannelObjectType>(sections.objectTypes, readObjectType, context);
    snapshot.records = readEach<ChannelRecord>(sections.records, readRecord, context);
    // Has to follow both lists: it looks up each record's type among the object types and rewrites
    // the records in place.
    narrowRecordValues(snapshot.records, snapshot.objectTypes);
    snapshot.publication = readPublication(root.member(u"publication"), context);
    snapshot.channel = readChannelMetadata(root.member(u"channel"), context);
    snapshot.collections =
        readEach<ChannelCollection>(sections.collections, readCollection, context);
    return snapshot;
}

ChannelPublication readPublication(const ManifestValue& value,
                                   const ManifestDecodingContext& context) {
    static const ManifestKeySet keys{u"id"_s, u"publishedAt"_s};
    const JSONValue publication = readObject(value, u"$.publication", keys, context);
    const QUuid id = readUUID(publication.member(u"id"), u"$.publication.id");
    return ChannelPublication{
        id, readTimestamp(publication.member(u"publishedAt"), u"$.publication.publishedAt")};
}

ChannelMetadata readChannelMetadata(const ManifestValue& value,
                                    const ManifestDecodingContext& context) {
    const JSONValue channel =
        readObject(value, u"$.channel", channelKeys(context.schemaVersion), context);
    ChannelMetadata metadata;
    metadata.id = readUUID(channel.member(u"id"), u"$.channel.id");
    metadata.slug = readString(channel.member(u"slug"), u"$.channel.slug");
    metadata.name = readString(channel.member(u"name"), u"$.channel.name");
    metadata.summary = readNullableString(channel.member(u"summary"), u"$.channel.summary");
    const std::optional<JSONValue> icon = channel.member(u"iconUrl");
    // Dereferenced without a test because iconUrl is in both channel key sets, so readObject must
    // have refused a channel that lacks it. Null is allowed and leaves iconURL as it was
    // constructed.
    if (!icon->isNull()) {
        metadata.iconURL = readURL(icon, u"$.channel.iconUrl", true);
    }
    // Version 3 takes this branch and leaves the owner handle and both times at their defaults;
    // version 4 skips it and leaves defaultViewID at its default.
    if (context.schemaVersion < kHomeSchemaVersion) {
        metadata.defaultViewID =
            readUUID(channel.member(u"defaultViewId"), u"$.channel.defaultViewId");
        return metadata;
    }
    metadata.ownerHandle = readString(channel.member(u"ownerHandle"), u"$.channel.ownerHandle");
    metadata.createdAt = readTimestamp(channel.member(u"createdAt"), u"$.channel.createdAt");
    metadata.updatedAt = readTimestamp(channel.member(u"updatedAt"), u"$.channel.updatedAt");
    return metadata;
}

} // namespace orrisweave
