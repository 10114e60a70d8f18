/*
 * Turns one raw JSON record into a ChannelRecord. The element's type is checked first, then its
 * key set, then the type of its values, and only after that are the single fields converted, so an
 * element with several faults is refused for the earliest of these.
 */
#include "core/model/manifest_record_reader.h"

#include "core/model/contract_error.h"
#include "core/model/manifest_value_readers.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

ChannelRecord readRecord(const JSONValue& element, qsizetype index,
                         const ManifestDecodingContext& context) {
    static const ManifestKeySet keys{u"id"_s, u"slug"_s, u"objectTypeId"_s, u"objectTypeVersion"_s,
                                     u"values"_s};
    // Needs a local of its own: path keeps a pointer to it, which would dangle if element() were
    // called on a temporary.
    const ManifestPath records(u"$.records");
    const ManifestPath path = records.element(index);
    if (!element.isObject()) {
        throw ChannelContractError::invalidManifest(path.text() + u" must be an object"_s);
    }
    checkStructuralProperties(element, path, keys, {}, context);
    const std::optional<JSONValue> values = element.member(u"values");
    // The key check has thrown if this member was missing, so the optional holds a value.
    if (!values->isObject()) {
        throw ChannelContractError::invalidManifest(path.member(u"values").text() +
                                                    u" must be an object"_s);
    }
    ChannelRecord record;
    record.id = readUUID(element.member(u"id"), path.member(u"id"));
    record.slug = readString(element.member(u"slug"), path.member(u"slug"));
    record.objectTypeID = readUUID(element.member(u"objectTypeId"), path.member(u"objectTypeId"));
    record.objectTypeVersion =
        readInteger(element.member(u"objectTypeVersion"), path.member(u"objectTypeVersion"));
    record.values = ChannelRecordValues(*values);
    return record;
}

} // namespace orrisweave
