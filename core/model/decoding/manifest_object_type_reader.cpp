/*
 * Turns one element of "$.objectTypes" into a ChannelObjectType. Checks that concern the field
 * list as a whole run on the raw JSON first, because decoding may leave fields out and they would
 * then escape the count and the uniqueness rule. Each field is decoded next, and the type's own
 * id, key, name, version and display come last. The first failure is thrown, so this order decides
 * which message a manifest with several errors receives.
 */
#include "core/model/decoding/manifest_object_type_reader.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/manifest_value_readers.h"
#include "core/reading/map_resolver.h"

#include <QSet>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Being noreturn, it lets callers use an optional straight after the test that refuses an empty
// one.
[[noreturn]] void refuse(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

const ManifestKeySet& objectTypeKeys() {
    static const ManifestKeySet keys{u"id"_s,      u"key"_s,     u"name"_s,
                                     u"version"_s, u"display"_s, u"fields"_s};
    return keys;
}

const ManifestKeySet& displayKeys() {
    static const ManifestKeySet keys{u"titleField"_s, u"subtitleField"_s, u"imageField"_s,
                                     u"primaryActionUrlField"_s};
    return keys;
}

const ManifestKeySet& fieldKeys() {
    static const ManifestKeySet keys{u"key"_s, u"name"_s, u"kind"_s, u"required"_s,
                                     u"configuration"_s};
    return keys;
}

// The ten field keys of a Map Pin record, as the Map binding names them.
const QSet<QString>& mapPinFieldKeys() {
    // Built on first use and then shared; the initialisation of a local static is thread-safe.
    // Only the second half of each pair, the key as written in the manifest, is kept.
    static const QSet<QString> keys = [] {
        QSet<QString> result;
        for (const auto& [member, fieldKey] : ChannelMapResolver::pinFieldKeys()) {
            result.insert(fieldKey);
        }
        return result;
    }();
    return keys;
}

// The text of the element's `key` when the element is an object whose `key` is a string.
std::optional<QString> stringKeyOf(const JSONValue& element) {
    const std::optional<JSONValue> key = element.member(u"key");
    if (!key || !key->isString()) {
        return std::nullopt;
    }
    return key->toString();
}

// Schema version 9 fixes the fields of a "map-pin" type to exactly the ten pin keys.
void checkMapPinFields(const JSONValue& objectType, JSONValue::ElementRange fields,
                       const ManifestDecodingContext& context) {
    const std::optional<JSONValue> key = objectType.member(u"key");
    // A type whose own key is missing or not a string passes here; readObjectType reads that key
    // later with readString.
    if (context.schemaVersion != 9 || !key || !key->isString() || key->toString() != u"map-pin") {
        return;
    }
    QSet<QString> keys;
    for (const JSONValue& field : fields) {
        if (const std::optional<QString> fieldKey = stringKeyOf(field)) {
            keys.insert(*fieldKey);
        }
    }
    // Both tests are needed. Eleven fields with one key repeated still give the right set of ten,
    // and only the size reveals the extra one; ten fields with a repeat have the right size but
    // just nine distinct keys. A field without a string key counts in the size but adds nothing to
    // the set.
    if (fields.size() != mapPinFieldKeys().size() || keys != mapPinFieldKeys()) {
        refuse(u"Map Pin schema must contain exactly ten fixed fields"_s);
    }
}

// Keys count for ignored fields too, and compare as exact text: "title" and " title" differ.
// Equal texts have equal UTF-8 bytes, so the bytes are compared where they lie in the document.
void checkFieldKeys(JSONValue::ElementRange fields, QStringView objectTypePath) {
    // Holds views, not copies. They outlive the `key` of each pass, so they must point into the
    // document's own bytes and never into a temporary QString.
    std::unordered_set<std::string_view> seen;
    seen.reserve(static_cast<std::size_t>(fields.size()));
    for (const JSONValue& field : fields) {
        const std::optional<JSONValue> key = field.member(u"key");
        if (!key || !key->isString()) {
            refuse(objectTypePath + u".fields.key must be a string"_s);
        }
        const QByteArrayView bytes = key->stringUTF8();
        // The blank test runs first, and emplace reports false for a key already present: with
        // "title", "body", "title" the third insertion fails and the type is refused.
        if (isBlank(key->toString()) ||
            !seen.emplace(bytes.data(), static_cast<std::size_t>(bytes.size())).second) {
            refuse(u"field keys must be nonblank and unique, including ignored fields"_s);
        }
    }
}

// Nothing is converted: a missing value, null, 0 or "true" is refused like any other value that is
// not a Boolean.
bool readBoolean(const std::optional<JSONValue>& value, QStringView path) {
    if (!value || !value->isBool()) {
        refuse(path + u" must be a Boolean"_s);
    }
    return value->toBool();
}

// Only the title goes through the reader for plain strings; the other three may be null. The names
// are stored as read and not matched here against the type's fields.
ChannelObjectTypeDisplay readDisplay(const JSONValue& display, QStringView displayPath) {
    const auto at = [&](QStringView key) { return manifestMemberPath(displayPath, key); };
    ChannelObjectTypeDisplay result;
    result.titleField = readString(display.member(u"titleField"), at(u"titleField"));
    result.subtitleField =
        readNullableString(display.member(u"subtitleField"), at(u"subtitleField"));
    result.imageField = readNullableString(display.member(u"imageField"), at(u"imageField"));
    result.primaryActionURLField =
        readNullableString(display.member(u"primaryActionUrlField"), at(u"primaryActionUrlField"));
    return result;
}

} // namespace

ChannelObjectType readObjectType(const JSONValue& value, qsizetype index,
                                 const ManifestDecodingContext& context) {
    const QString path = manifestElementPath(u"$.objectTypes", index);
    const auto at = [&](QStringView key) { return manifestMemberPath(path, key); };
    if (!value.isObject()) {
        refuse(path + u" must be an object"_s);
    }
    checkStructuralProperties(value, path, objectTypeKeys(), {}, context);
    const QString displayPath = at(u"display");
    // Only the object itself is checked at this point; its members are read at the end by
    // readDisplay. A display that is no object is thus reported before any field error, a bad
    // titleField after them.
    const JSONValue display =
        readObject(value.member(u"display"), displayPath, displayKeys(), context);
    const JSONValue::ElementRange fields = readArray(value.member(u"fields"), at(u"fields"));
    checkMapPinFields(value, fields, context);
    // Must see the raw list: a field of unknown kind is dropped by the loop below, yet its key may
    // not repeat that of a kept one.
    checkFieldKeys(fields, path);

    ChannelObjectType objectType;
    objectType.fields.reserve(static_cast<std::size_t>(fields.size()));
    qsizetype fieldIndex = 0;
    for (const JSONValue& element : fields) {
        // The index advances for dropped fields too, so error paths give the position in the
        // manifest. If the second of three fields is dropped, the third is still reported at index
        // 2 although it is stored at index 1.
        if (std::optional<ChannelField> field = readField(fieldIndex++, element, path, context)) {
            objectType.fields.push_back(std::move(*field));
        }
    }
    objectType.id = readUUID(value.member(u"id"), at(u"id"));
    objectType.key = readString(value.member(u"key"), at(u"key"));
    objectType.name = readString(value.member(u"name"), at(u"name"));
    objectType.version = readInteger(value.member(u"version"), at(u"version"));
    objectType.display = readDisplay(display, displayPath);
    return objectType;
}

// Returns nothing for a field that may be ignored, and throws for one that is malformed or cannot
// be left out.
std::optional<ChannelField> readField(qsizetype index, const JSONValue& element,
                                      QStringView objectTypePath,
                                      const ManifestDecodingContext& context) {
    const QString path = manifestElementPath(manifestMemberPath(objectTypePath, u"fields"), index);
    const auto at = [&](QStringView key) { return manifestMemberPath(path, key); };
    if (!element.isObject()) {
        refuse(path + u" must be an object"_s);
    }
    checkStructuralProperties(element, path, fieldKeys(), {}, context);
    const std::optional<ChannelFieldKind> kind =
        parseChannelFieldKind(readString(element.member(u"kind"), at(u"kind")));
    if (!kind) {
        // An unknown kind is tolerated only when the field says it is optional, so `required` must
        // be a Boolean even here. The name and configuration of an ignored field are not read.
        if (readBoolean(element.member(u"required"), at(u"required"))) {
            refuse(path + u" requires an unsupported field kind"_s);
        }
        return std::nullopt;
    }
    ChannelField field;
    field.kind = *kind;
    field.key = readString(element.member(u"key"), at(u"key"));
    field.name = readString(element.member(u"name"), at(u"name"));
    field.required = readBoolean(element.member(u"required"), at(u"required"));
    // The configuration is kept as a JSON value; whether it suits the field's kind is not examined
    // here.
    field.configuration = readNullableValue(element.member(u"configuration"), at(u"configuration"));
    return field;
}

} // namespace orrisweave
