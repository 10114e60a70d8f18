/*
 * Translates between sync records and the files that hold them, both their names and their bytes.
 * Names are checked against narrow patterns when they are read, and a record's identity comes from
 * its path, never from the file's content. Writing is strict and throws on a value it cannot
 * store, while reading answers with none, so one foreign or damaged file need not stop a caller
 * that goes through many.
 */
#include "app/management/sync/webdav_record_file.h"

#include "app/management/sync/sync_error.h"
#include "core/model/canonical_json_writer.h"
#include "core/model/described_error.h"
#include "core/model/json_number.h"
#include "core/model/strict_json_scanner.h"
#include "core/model/uuid_text.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace webdav_layout {

namespace {
const QString recordFileSuffix = u".json"_s;
constexpr qsizetype longestZoneName = 64;
} // namespace

bool isZoneName(QStringView name) {
    if (name.isEmpty() || name.size() > longestZoneName) {
        return false;
    }
    // Plain ASCII ranges, since QChar's own letter test would also take letters such as "é".
    // Neither ".", "/" nor "%" passes, so ".." is no zone name and a name stays a single path
    // segment.
    return std::all_of(name.begin(), name.end(), [](QChar character) {
        const char16_t unit = character.unicode();
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
               (unit >= u'0' && unit <= u'9') || unit == u'-' || unit == u'_';
    });
}

bool isRecordName(QStringView name) {
    const std::optional<QUuid> uuid = parseUUIDText(name);
    // Writing the UUID out again and comparing leaves one spelling per record. Otherwise two file
    // names could stand for the same record.
    return uuid && upperCaseUUIDText(*uuid) == name;
}

std::optional<QString> recordNameOfFile(QStringView fileName) {
    // The comparison is case-sensitive: a name ending in ".JSON" is not a record file.
    if (!fileName.endsWith(recordFileSuffix)) {
        return std::nullopt;
    }
    const QStringView name = fileName.chopped(recordFileSuffix.size());
    if (!isRecordName(name)) {
        return std::nullopt;
    }
    return name.toString();
}

QString recordFileName(const QString& recordName) {
    return recordName + recordFileSuffix;
}

// Joins the two names as they are; they have to be checked before they get here.
QString recordPath(const SyncRecordID& recordID) {
    return recordID.zoneID.zoneName + u'/' + recordFileName(recordID.recordName);
}

} // namespace webdav_layout

namespace {

void writeFieldValue(CanonicalJSONWriter& writer, const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::string:
        writer.stringUTF8(value.stringUTF8());
        return;
    case JSONValue::Kind::number:
        // Integers are tried first because a double holds them exactly only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992.
        if (const std::optional<std::int64_t> integer = jsonNumberAsInteger(value.numberUTF8())) {
            writer.integer(*integer);
        } else if (const std::optional<double> number =
                       jsonNumberAsFiniteDouble(value.numberUTF8())) {
            writer.number(*number);
        } else {
            throw SyncError(SyncError::Code::invalidArguments, u"a field is not a number"_s);
        }
        return;
    case JSONValue::Kind::boolean:
        writer.boolean(value.toBool());
        return;
    case JSONValue::Kind::null:
        writer.null();
        return;
    case JSONValue::Kind::array:
    case JSONValue::Kind::object:
        break;
    }
    // Reached only by the two kinds that break; the others have returned. The exception also ends
    // encodeRecordFile, so no partly written file comes out.
    throw SyncError(SyncError::Code::invalidArguments, u"a field holds a list or an object"_s);
}

} // namespace

QByteArray encodeRecordFile(const SyncRecord& record) {
    CanonicalJSONWriter writer;
    writer.beginObject();
    writer.key(u"recordType");
    writer.string(record.recordType());
    writer.key(u"fields");
    writer.beginObject();
    for (const auto& [key, value] : record.fields()) {
        writer.key(key);
        writeFieldValue(writer, value);
    }
    writer.endObject();
    writer.endObject();
    QByteArray bytes = writer.take();
    bytes.append('\n');
    return bytes;
}

std::optional<SyncRecord> decodeRecordFile(const QByteArray& bytes, const SyncRecordID& recordID) {
    try {
        const JSONValue document = checkJSONDocument(bytes, 8);
        const std::optional<JSONValue> type = document.member(u"recordType");
        const std::optional<JSONValue> fields = document.member(u"fields");
        // Both members are required and must have the right kind. Other members of the document
        // are ignored, and they are lost if the record is encoded again.
        if (!type || !type->isString() || !fields || !fields->isObject()) {
            return std::nullopt;
        }
        SyncRecord record(type->toString(), recordID);
        for (const JSONMember member : fields->members()) {
            record.setField(member.key(), member.value());
        }
        return record;
    } catch (const DescribedError&) {
        return std::nullopt;
    }
}

} // namespace orrisweave
