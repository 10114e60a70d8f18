/*
 * Holds a record's values and server fields, and turns its system fields into JSON bytes and back.
 * The encoder and decodeSystemFields share key names and the format string, so a change to one
 * side needs the same change on the other. Field values never enter the bytes, so a restored
 * record starts without them.
 */
#include "app/management/sync/sync_record.h"

#include "app/management/sync/sync_error.h"
#include "core/model/canonical_json_writer.h"
#include "core/model/described_error.h"
#include "core/model/json_object_reader.h"
#include "core/model/strict_json_scanner.h"
#include "core/model/uuid_text.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Names the layout, so that bytes of another kind (or a later layout) are refused, not misread.
const QString systemFieldsFormat = u"orrisweave.sync.systemFields.1"_s;

SyncRecord decodeSystemFields(const QByteArray& bytes) {
    const JSONObjectReader reader(checkJSONDocument(bytes, 4), u"$"_s);
    // Compared before the other keys are read, so that another layout is reported as an unknown
    // format and not as a missing key.
    if (reader.string(u"format") != systemFieldsFormat) {
        throw SyncError(SyncError::Code::invalidArguments,
                        u"the stored record metadata has an unknown format"_s);
    }
    SyncRecord record(
        reader.string(u"recordType"),
        SyncRecordID{reader.string(u"recordName"), SyncZoneID{reader.string(u"zoneName")}});
    // The path marks whether server fields were archived at all. Without it the record stays one
    // the server has not confirmed, and a tag or incarnation in the bytes is not looked at.
    if (const std::optional<QString> path = reader.optionalString(u"path")) {
        record.setServerFields(SyncRecordServerFields{*path, reader.optionalString(u"entityTag"),
                                                      reader.optionalUUID(u"zoneIncarnation")});
    }
    return record;
}

} // namespace

SyncRecord::SyncRecord(QString recordType, SyncRecordID recordID)
    : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

SyncRecord SyncRecord::fromEncodedSystemFields(const QByteArray& bytes) {
    try {
        return decodeSystemFields(bytes);
    } catch (const SyncError&) {
        // SyncError is itself a DescribedError, so this handler must stand first; otherwise the
        // next one would replace the unknown format message with its general one.
        throw;
    } catch (const DescribedError&) {
        throw SyncError(SyncError::Code::invalidArguments,
                        u"the stored record metadata cannot be read"_s);
    }
}

std::optional<JSONValue> SyncRecord::field(const QString& key) const {
    const auto found = fields_.find(key);
    if (found == fields_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SyncRecord::setField(const QString& key, JSONValue value) {
    // Replaces an earlier value under the same key, so the last call wins.
    fields_.insert_or_assign(key, std::move(value));
}

void SyncRecord::setServerFields(std::optional<SyncRecordServerFields> serverFields) {
    serverFields_ = std::move(serverFields);
}

std::optional<QString> SyncRecord::changeTag() const {
    if (!serverFields_) {
        return std::nullopt;
    }
    // May be empty too: a record can have server fields without a tag, so no tag does not prove
    // that the record is new.
    return serverFields_->entityTag;
}

QByteArray SyncRecord::encodeSystemFields() const {
    CanonicalJSONWriter writer;
    writer.beginObject();
    writer.key(u"format");
    writer.string(systemFieldsFormat);
    writer.key(u"recordType");
    writer.string(recordType_);
    writer.key(u"zoneName");
    writer.string(recordID_.zoneID.zoneName);
    writer.key(u"recordName");
    writer.string(recordID_.recordName);
    // A record without server fields ends with four keys: format, recordType, zoneName and
    // recordName. With them the path is always written, because the decoder recognises server
    // fields by it; the tag and the incarnation are left out when absent.
    if (serverFields_) {
        writer.key(u"path");
        writer.string(serverFields_->path);
        if (serverFields_->entityTag) {
            writer.key(u"entityTag");
            writer.string(*serverFields_->entityTag);
        }
        if (serverFields_->zoneIncarnation) {
            writer.key(u"zoneIncarnation");
            writer.string(upperCaseUUIDText(*serverFields_->zoneIncarnation));
        }
    }
    writer.endObject();
    return writer.take();
}

} // namespace orrisweave
