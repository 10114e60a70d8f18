#pragma once

// The key check and the value readers that every section reader of the manifest decoder uses.
// Each reader takes a value that may be absent (a missing key) and the JSON path of that value,
// and returns a typed value or throws ChannelContractError: invalidManifest with the path followed
// by a fixed phrase, or unsafeURL with the address text. All are pure functions.

#include "core/model/channel_url.h"
#include "core/model/instant.h"
#include "core/model/json_value.h"
#include "core/model/manifest_decoding_context.h"
#include "core/model/manifest_path.h"
#include "core/model/uuid_hash_table.h"
#include "core/model/uuid_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace orrisweave {

// A set of manifest keys for the key check. Small (at most a few dozen keys), so it is a list;
// keys match under canonical equivalence, as object members do.
class ManifestKeySet {
public:
    ManifestKeySet() = default;
    ManifestKeySet(std::initializer_list<QString> keys);
    explicit ManifestKeySet(std::vector<QString> keys);

    bool contains(QStringView key) const;
    // The same for a key given as the UTF-8 bytes of its NFC form, as JSON objects store keys.
    bool containsCanonical(QByteArrayView canonicalKey) const;
    const std::vector<QString>& keys() const { return keys_; }
    // keys() as the UTF-8 bytes of their NFC forms, in the same order.
    const std::vector<QByteArray>& canonicalKeys() const { return canonicalKeys_; }

private:
    std::vector<QString> keys_;
    std::vector<QByteArray> canonicalKeys_;
};

// The optional value under `key`, as the readers take it.
using ManifestValue = std::optional<JSONValue>;

// The key check of one object. Only at schema version 9 exactly, a key that is neither required
// nor optional fails with "<path> contains unknown structural properties" (naming no key). In every
// version each required key must be present (any value, null included), else
// "<path> has missing <keys> properties" with the missing keys sorted by Unicode scalars and joined
// by ", ". Returns the object unchanged.
JSONValue checkStructuralProperties(const JSONValue& object, const ManifestPath& path,
                                    const ManifestKeySet& requiredKeys,
                                    const ManifestKeySet& optionalKeys,
                                    const ManifestDecodingContext& context);

// An object that passes the key check with no optional keys; else " must be an object" (also when
// absent or null).
JSONValue readObject(const ManifestValue& value, const ManifestPath& path,
                     const ManifestKeySet& requiredKeys, const ManifestDecodingContext& context);

// The text of a string, possibly empty; else " must be a string" (also when absent or null).
QString readString(const ManifestValue& value, const ManifestPath& path);

// The elements of an array, in order; else " must be an array".
JSONValue::ElementRange readArray(const ManifestValue& value, const ManifestPath& path);

// A number written without ".", "e" or "E" that fits 64 bits ("-0" gives 0); anything else, strings
// and absent values included, fails with " must be an integer".
std::int64_t readInteger(const ManifestValue& value, const ManifestPath& path);

// A string of the 36-character UUID form in either letter case, other than the all-zero UUID.
// Not a string: " must be a string"; otherwise " must be a non-empty UUID".
QUuid readUUID(const ManifestValue& value, const ManifestPath& path);

// A string holding an RFC 3339 date-time with seconds and a zone, with or without a fraction.
// Not a string: " must be a string"; otherwise " must be an RFC 3339 timestamp".
Instant readTimestamp(const ManifestValue& value, const ManifestPath& path);

// A string that parses as an address whose scheme, lower-cased, is "https" (or "http" as well when
// `httpsOnly` is false), with a non-empty host and neither user nor password. Ports, queries and
// fragments are not judged. Not a string: " must be a string"; anything else: unsafeURL carrying
// the string unchanged.
ChannelURL readURL(const ManifestValue& value, const ManifestPath& path, bool httpsOnly);

// Null gives nothing, a string its text. Absent: " is required"; other kinds " must be a string".
std::optional<QString> readNullableString(const ManifestValue& value, const ManifestPath& path);

// Null gives nothing, any other value itself. Absent: " is required".
std::optional<JSONValue> readNullableValue(const ManifestValue& value, const ManifestPath& path);

// The member `key` of `object` as a finite double; else (absent, not a number, out of range such
// as 1e999) invalidManifest("Map region requires finite numbers"), without a path.
double readFiniteNumber(const JSONValue& object, QStringView key);

// Elements by their `id`. Each element must be an object whose `id` is a non-empty UUID string,
// unique in the list; the messages start with `name`, not with a path: "<name>.id must be a
// string", "<name>.id must be a non-empty UUID", "<name> identities must be unique".
UUIDHashTable<JSONValue> readIdentityMap(JSONValue::ElementRange elements, QStringView name);

// Texts "<UPPER-CASE UUID>:<version>" that identify object types (id and version) for
// objectTypeIdentityKey.
using ObjectTypeIdentityKeys = QSet<QString>;

// The key of an identity as objectTypeIdentityKey builds it from an element.
QString objectTypeIdentityKeyText(const QUuid& id, std::int64_t version);

// Whether the element's identity (its `id` in upper-case canonical form, ":" and the source text
// of its `version`) is one of `keys`. For elements that passed the object-type identity checks;
// any other element is in no set.
bool objectTypeIdentityKey(const JSONValue& element, const ObjectTypeIdentityKeys& keys);

} // namespace orrisweave
