/*
 * Converts raw JSON values into typed ones and refuses those that do not fit. Most readers take an
 * optional value, so a missing member and one of the wrong type end in the same message, while the
 * two nullable readers tell missing from null. Key checks compare canonical bytes that a
 * ManifestKeySet prepares once, which saves normalizing the expected keys for each object. The
 * identity map is built on readUUID and so inherits its rules for ids.
 */
#include "core/model/manifest_value_readers.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/json_number.h"
#include "core/model/rfc3339_timestamp.h"

#include <QByteArrayView>
#include <QStringList>
#include <algorithm>
#include <charconv>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The phrase brings its own leading space. Since this never returns, callers can dereference their
// optional straight after the check.
[[noreturn]] void refuse(const ManifestPath& path, QStringView phrase) {
    throw ChannelContractError::invalidManifest(path.text() + phrase);
}

QByteArray canonicalKeyBytes(const QString& key) {
    return canonicalForm(key).toUtf8();
}

// Keeps the order of the input: entry i is the canonical form of key i. checkStructuralProperties
// uses one index for both lists.
std::vector<QByteArray> canonicalKeysOf(const std::vector<QString>& keys) {
    std::vector<QByteArray> result;
    result.reserve(keys.size());
    for (const QString& key : keys) {
        result.push_back(canonicalKeyBytes(key));
    }
    return result;
}

// Whether a number that does not fit a double (from_chars says "out of range") is too small
// rather than too large: its decimal magnitude, leading digit position plus exponent, is negative.
bool underflows(QByteArrayView text) {
    qsizetype i = text.startsWith('-') ? 1 : 0;
    // Power of ten of the first non-zero digit. For 12.5 it ends at 1, because the 1 counts
    // nothing and the 2 adds one; for 0.05 it ends at -2, one for the zero after the point and one
    // for the 5.
    std::int64_t magnitude = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
        } else if (seenNonZero) {
            magnitude += afterPoint ? 0 : 1;
        } else if (text[i] != '0') {
            seenNonZero = true;
            magnitude -= afterPoint ? 1 : 0; // 0.05 is 5e-2
        } else if (afterPoint) {
            --magnitude;
        }
    }
    if (i < text.size()) {
        ++i; // the "e"
        const bool negative = i < text.size() && text[i] == '-';
        // The sign is stepped over by hand because from_chars does not accept a leading plus. A
        // minus is remembered above and applied to the exponent afterwards.
        i += (i < text.size() && (text[i] == '-' || text[i] == '+')) ? 1 : 0;
        std::int64_t exponent = 0;
        const std::from_chars_result read =
            std::from_chars(text.data() + i, text.data() + text.size(), exponent);
        if (read.ec != std::errc()) {
            return negative; // an exponent beyond 64 bits decides on its own
        }
        // For 1e-400 this gives 0 - 400, a negative magnitude and so an underflow; for 1e400 it
        // gives 400, which is too large.
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude < 0;
}

// A number too small for a double reads as zero, which is finite; one too large is refused.
std::optional<double> finiteDouble(QByteArrayView text) {
    if (const std::optional<double> value = jsonNumberAsFiniteDouble(text)) {
        return value;
    }
    double ignored = 0;
    const char* end = text.data() + text.size();
    // Parsed again only to learn why the first attempt failed. The stop position must be the end,
    // so that text with anything after the number is not taken for a tiny value.
    const auto [stop, error] = std::from_chars(text.data(), end, ignored);
    if (error == std::errc::result_out_of_range && stop == end && underflows(text)) {
        // The sign survives: -1e-400 reads as -0.0.
        return text.startsWith('-') ? -0.0 : 0.0;
    }
    return std::nullopt;
}

// Demands a scheme from the allowed set in any letter case, a host that is not empty, and no user
// or password. Plain http passes only when httpsOnly is false.
bool isAcceptableURL(const ChannelURL& url, bool httpsOnly) {
    if (!url.scheme()) {
        return false;
    }
    const QString scheme = url.scheme()->toLower();
    const bool schemeAllowed = scheme == u"https" || (!httpsOnly && scheme == u"http");
    return schemeAllowed && url.host() && !url.host()->isEmpty() && !url.user() && !url.password();
}

} // namespace

// canonicalKeys_ is computed from the member keys_, not from the argument, so keys_ has to be
// initialized first. In the vector constructor the argument has already been moved from by then.
ManifestKeySet::ManifestKeySet(std::initializer_list<QString> keys)
    : keys_(keys), canonicalKeys_(canonicalKeysOf(keys_)) {}

ManifestKeySet::ManifestKeySet(std::vector<QString> keys)
    : keys_(std::move(keys)), canonicalKeys_(canonicalKeysOf(keys_)) {}

bool ManifestKeySet::contains(QStringView key) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const QString& candidate) { return canonicallyEqual(candidate, key); });
}

// The argument must already be canonical UTF-8. It is compared byte for byte, so a decomposed
// spelling of a key would not match, whereas contains() accepts one.
bool ManifestKeySet::containsCanonical(QByteArrayView canonicalKey) const {
    return std::any_of(canonicalKeys_.begin(), canonicalKeys_.end(),
                       [&](const QByteArray& candidate) { return candidate == canonicalKey; });
}

JSONValue checkStructuralProperties(const JSONValue& object, const ManifestPath& path,
                                    const ManifestKeySet& requiredKeys,
                                    const ManifestKeySet& optionalKeys,
                                    const ManifestDecodingContext& context) {
    // Object keys are stored as UTF-8 in NFC, so canonically equal keys have equal bytes.
    if (context.refusesUnknownKeys()) {
        // One pass both refuses unknown keys and counts the required ones. With five required and
        // four met, the count falls short and the code goes on below to name the fifth. An unknown
        // key is thus reported ahead of a missing one.
        std::size_t requiredSeen = 0;
        for (const JSONMember& member : object.members()) {
            const QByteArrayView key = member.keyUTF8();
            if (requiredKeys.containsCanonical(key)) {
                ++requiredSeen;
            } else if (!optionalKeys.containsCanonical(key)) {
                refuse(path, u" contains unknown structural properties");
            }
        }
        // An object holds each key once: when every required key was met, none is missing.
        if (requiredSeen == requiredKeys.keys().size()) {
            return object;
        }
    }
    // Gathers every missing key instead of stopping at the first, so a single message names them
    // all.
    QStringList missing;
    for (std::size_t i = 0; i < requiredKeys.keys().size(); ++i) {
        if (!object.memberWithCanonicalKey(requiredKeys.canonicalKeys()[i])) {
            missing.append(requiredKeys.keys()[i]);
        }
    }
    if (!missing.isEmpty()) {
        // Sorting makes the message independent of the order in which the key set was written:
        // without values and id it reads "has missing id, values properties".
        std::sort(missing.begin(), missing.end(), [](const QString& a, const QString& b) {
            return compareUnicodeScalars(a, b) < 0;
        });
        refuse(path,
               QString(u" has "_s + u"missing "_s + missing.join(u", "_s) + u" properties"_s));
    }
    return object;
}

JSONValue readObject(const ManifestValue& value, const ManifestPath& path,
                     const ManifestKeySet& requiredKeys, const ManifestDecodingContext& context) {
    if (!value || !value->isObject()) {
        refuse(path, u" must be an object");
    }
    // No optional keys are passed, so in the strict version an object read this way may hold the
    // required keys and nothing else.
    return checkStructuralProperties(*value, path, requiredKeys, {}, context);
}

QString readString(const ManifestValue& value, const ManifestPath& path) {
    if (!value || !value->isString()) {
        refuse(path, u" must be a string");
    }
    return value->toString();
}

JSONValue::ElementRange readArray(const ManifestValue& value, const ManifestPath& path) {
    if (!value || !value->isArray()) {
        refuse(path, u" must be an array");
    }
    return value->elements();
}

std::int64_t readInteger(const ManifestValue& value, const ManifestPath& path) {
    if (!value || !value->isNumber()) {
        refuse(path, u" must be an integer");
    }
    // A number that has no 64-bit integer reading gets the same message as a value that is not a
    // number.
    const std::optional<std::int64_t> integer = jsonNumberAsInteger(value->numberUTF8());
    if (!integer) {
        refuse(path, u" must be an integer");
    }
    return *integer;
}

QUuid readUUID(const ManifestValue& value, const ManifestPath& path) {
    if (!value || !value->isString()) {
        refuse(path, u" must be a string");
    }
    const std::optional<QUuid> uuid = parseUUIDText(value->stringUTF8());
    // The all-zero UUID is well formed but refused, with the same message as text that does not
    // parse.
    if (!uuid || uuid->isNull()) {
        refuse(path, u" must be a non-empty UUID");
    }
    return *uuid;
}

Instant readTimestamp(const ManifestValue& value, const ManifestPath& path) {
    const QString text = readString(value, path);
    const std::optional<Instant> instant = parseRFC3339Timestamp(text);
    if (!instant) {
        refuse(path, u" must be an RFC 3339 timestamp");
    }
    return *instant;
}

// A missing or non-string value is refused by readString as an invalid manifest; only a string
// that fails the URL rules becomes unsafeURL, and that error carries the text itself.
ChannelURL readURL(const ManifestValue& value, const ManifestPath& path, bool httpsOnly) {
    const QString text = readString(value, path);
    const std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url || !isAcceptableURL(*url, httpsOnly)) {
        throw ChannelContractError::unsafeURL(text);
    }
    return *url;
}

// The key must be present even when it has nothing to say: absent throws, null gives an empty
// result, and anything else has to be a string.
std::optional<QString> readNullableString(const ManifestValue& value, const ManifestPath& path) {
    if (!value) {
        refuse(path, u" is required");
    }
    if (value->isNull()) {
        return std::nullopt;
    }
    return readString(value, path);
}

// Tells absent from null as readNullableString does, but hands back any other value without
// checking its type.
std::optional<JSONValue> readNullableValue(const ManifestValue& value, const ManifestPath& path) {
    if (!value) {
        refuse(path, u" is required");
    }
    if (value->isNull()) {
        return std::nullopt;
    }
    return value;
}

double readFiniteNumber(const JSONValue& object, QStringView key) {
    const std::optional<JSONValue> member = object.member(key);
    // A missing member, one of another type and a number too large for a double all become an
    // empty optional, and so share one message that does not name the key.
    const std::optional<double> number =
        member && member->isNumber() ? finiteDouble(member->numberUTF8()) : std::nullopt;
    if (!number) {
        throw ChannelContractError::invalidManifest(u"Map region requires finite numbers"_s);
    }
    return *number;
}

UUIDHashTable<JSONValue> readIdentityMap(JSONValue::ElementRange elements, QStringView name) {
    UUIDHashTable<JSONValue> identities(static_cast<std::size_t>(elements.size()));
    // idAt only refers to this text, so the string is kept in a local that lives as long as the
    // loop.
    const QString idPath = name + u".id"_s;
    const ManifestPath idAt(idPath);
    qsizetype index = 0;
    for (const JSONValue& element : elements) {
        // The elements lie far apart in a large document; fetch those ahead meanwhile.
        elements.prefetchNodesUnder(index + 8);
        elements.prefetchTextOf(index + 4);
        ++index;
        // An element that is not an object is treated as having no id, so readUUID refuses it with
        // the message about the id.
        const ManifestValue id = element.isObject() ? element.member(u"id") : std::nullopt;
        // Throwing on the first repeat means that a returned table has exactly one entry for each
        // element.
        if (!identities.tryEmplace(readUUID(id, idAt), element).second) {
            refuse(name, u" identities must be unique");
        }
    }
    return identities;
}

// For version 3 this is the upper-case id, a colon and 3. objectTypeIdentityKey looks up keys of
// the same shape, so the two have to change together.
QString objectTypeIdentityKeyText(const QUuid& id, std::int64_t version) {
    return upperCaseUUIDText(id) + u':' + QString::number(version);
}

// Serves as a filter: an element without a usable id or version answers false instead of throwing.
bool objectTypeIdentityKey(const JSONValue& element, const ObjectTypeIdentityKeys& keys) {
    const std::optional<JSONValue> id = element.member(u"id");
    const std::optional<JSONValue> version = element.member(u"version");
    if (!id || !version || !version->isNumber()) {
        return false;
    }
    const std::optional<QUuid> uuid = parseUUIDText(id->toString());
    if (!uuid) {
        return false;
    }
    return keys.contains(upperCaseUUIDText(*uuid) + u':' + version->numberText());
}

} // namespace orrisweave
