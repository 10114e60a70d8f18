#pragma once

#include "core/model/json_decoding_error.h"
#include "core/model/json_value.h"

#include <QString>
#include <QStringView>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace orrisweave {

// Reads documents of a fixed shape (pages from a server) into typed values, the way a keyed JSON
// decoder does: members not asked for are ignored, a null optional member counts as absent, and
// every other mismatch throws JSONDecodingError with the JSON path of the value.

// Readers of one value at `path`. Null fails with valueNotFound, another type with typeMismatch.
QString decodeJSONString(const JSONValue& value, const QString& path);
bool decodeJSONBoolean(const JSONValue& value, const QString& path);
// A number written without ".", "e" or "E" that fits 64 bits; another number is dataCorrupted.
std::int64_t decodeJSONInteger(const JSONValue& value, const QString& path);
// A string in the 36-character 8-4-4-4-12 form, either letter case; other text is dataCorrupted.
QUuid decodeJSONUUID(const JSONValue& value, const QString& path);

// "<path>[<index>]", the path of an array element.
QString jsonElementPath(const QString& arrayPath, qsizetype index);

// The members of one object.
class JSONObjectReader {
public:
    // Throws valueNotFound for null and typeMismatch for anything but an object.
    JSONObjectReader(JSONValue object, QString path);

    const QString& path() const { return path_; }
    // "<path>.<key>".
    QString memberPath(QStringView key) const;

    // Required members: a missing key is keyNotFound.
    QString string(QStringView key) const;
    bool boolean(QStringView key) const;
    std::int64_t integer(QStringView key) const;
    QUuid uuid(QStringView key) const;
    // The elements are read by the caller, with jsonElementPath(memberPath(key), index).
    JSONValue array(QStringView key) const;

    // Optional members: missing or null gives no value.
    std::optional<QString> optionalString(QStringView key) const;
    std::optional<QUuid> optionalUUID(QStringView key) const;

private:
    JSONValue required(QStringView key) const;
    std::optional<JSONValue> optional(QStringView key) const;

    JSONValue object_;
    QString path_;
};

} // namespace orrisweave
