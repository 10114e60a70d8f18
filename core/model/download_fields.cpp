/*
 * Writes a Downloads binding as a JSON object with a fixed key sequence and compares bindings
 * member by member.
 */
#include "core/model/download_fields.h"

#include "core/model/canonical_json_writer.h"
#include "core/model/canonical_text.h"

namespace orrisweave {

void ChannelDownloadFields::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    writer.key(u"fileName");
    writer.string(fileName);
    writer.key(u"url");
    writer.string(url);
    writer.key(u"modifiedAt");
    writer.string(modifiedAt);
    writer.key(u"fileType");
    writer.string(fileType);
    writer.endObject();
}

// Each pair of keys goes through canonicallyEqual rather than QString's own ==; the first
// difference ends the comparison.
bool operator==(const ChannelDownloadFields& a, const ChannelDownloadFields& b) {
    return canonicallyEqual(a.fileName, b.fileName) && canonicallyEqual(a.url, b.url) &&
           canonicallyEqual(a.modifiedAt, b.modifiedAt) && canonicallyEqual(a.fileType, b.fileType);
}

} // namespace orrisweave
