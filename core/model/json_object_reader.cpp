/*
 * Checks JSON values against the type a caller asks for and converts them, throwing an error that
 * carries the value's path. The object reader first finds the member by key, deciding what a
 * missing or null one means, then passes the value and its path to the matching decode function.
 * Those functions test the kind before converting, so the conversions run only on values of the
 * right kind.
 */
#include "core/model/json_object_reader.h"

#include "core/model/json_number.h"
#include "core/model/uuid_text.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

using Kind = JSONDecodingError::Kind;

// Throws unless `value` is of `kind`; `expected` names the kind for the message.
void expectKind(const JSONValue& value, JSONValue::Kind kind, const QString& path,
                const QString& expected) {
    // Null is tested first; otherwise it would fail the kind test below and be reported as a
    // typeMismatch instead of valueNotFound.
    if (value.isNull()) {
        throw JSONDecodingError(Kind::valueNotFound, path, expected);
    }
    if (value.kind() != kind) {
        throw JSONDecodingError(Kind::typeMismatch, path, expected);
    }
}

} // namespace

QString decodeJSONString(const JSONValue& value, const QString& path) {
    expectKind(value, JSONValue::Kind::string, path, u"a string"_s);
    return value.toString();
}

bool decodeJSONBoolean(const JSONValue& value, const QString& path) {
    expectKind(value, JSONValue::Kind::boolean, path, u"a boolean"_s);
    return value.toBool();
}

std::int64_t decodeJSONInteger(const JSONValue& value, const QString& path) {
    expectKind(value, JSONValue::Kind::number, path, u"an integer"_s);
    // 1.0 and 1e3 pass the kind test because they are numbers, but give no integer here and so end
    // as dataCorrupted.
    const std::optional<std::int64_t> integer = jsonNumberAsInteger(value.numberUTF8());
    if (!integer) {
        throw JSONDecodingError(Kind::dataCorrupted, path, u"an integer"_s);
    }
    return *integer;
}

QUuid decodeJSONUUID(const JSONValue& value, const QString& path) {
    expectKind(value, JSONValue::Kind::string, path, u"a UUID"_s);
    const std::optional<QUuid> uuid = parseUUIDText(value.toString());
    if (!uuid) {
        throw JSONDecodingError(Kind::dataCorrupted, path, u"a UUID"_s);
    }
    return *uuid;
}

// Index 3 of "$.items" gives "$.items[3]".
QString jsonElementPath(const QString& arrayPath, qsizetype index) {
    return arrayPath + u'[' + QString::number(index) + u']';
}

JSONObjectReader::JSONObjectReader(JSONValue object, QString path)
    : object_(std::move(object)), path_(std::move(path)) {
    // The check reads the members, not the parameters, which the initialisers have already moved
    // from. A throw here means no reader exists for a non-object.
    expectKind(object_, JSONValue::Kind::object, path_, u"an object"_s);
}

QString JSONObjectReader::memberPath(QStringView key) const {
    return path_ + u'.' + key;
}

JSONValue JSONObjectReader::required(QStringView key) const {
    std::optional<JSONValue> value = object_.member(key);
    if (!value) {
        throw JSONDecodingError(Kind::keyNotFound, memberPath(key));
    }
    return std::move(*value);
}

std::optional<JSONValue> JSONObjectReader::optional(QStringView key) const {
    std::optional<JSONValue> value = object_.member(key);
    // Only null is folded into absence. A value of another type is passed on, so optionalString
    // still throws typeMismatch for a number.
    if (value && value->isNull()) {
        return std::nullopt;
    }
    return value;
}

QString JSONObjectReader::string(QStringView key) const {
    return decodeJSONString(required(key), memberPath(key));
}

bool JSONObjectReader::boolean(QStringView key) const {
    return decodeJSONBoolean(required(key), memberPath(key));
}

std::int64_t JSONObjectReader::integer(QStringView key) const {
    return decodeJSONInteger(required(key), memberPath(key));
}

QUuid JSONObjectReader::uuid(QStringView key) const {
    return decodeJSONUUID(required(key), memberPath(key));
}

JSONValue JSONObjectReader::array(QStringView key) const {
    JSONValue value = required(key);
    // Only the container is checked; its elements may be of mixed kinds until the caller decodes
    // them.
    expectKind(value, JSONValue::Kind::array, memberPath(key), u"an array"_s);
    return value;
}

std::optional<QString> JSONObjectReader::optionalString(QStringView key) const {
    const std::optional<JSONValue> value = optional(key);
    return value ? std::optional(decodeJSONString(*value, memberPath(key))) : std::nullopt;
}

std::optional<QUuid> JSONObjectReader::optionalUUID(QStringView key) const {
    const std::optional<JSONValue> value = optional(key);
    return value ? std::optional(decodeJSONUUID(*value, memberPath(key))) : std::nullopt;
}

} // namespace orrisweave
