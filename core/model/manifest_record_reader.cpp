#include "core/model/manifest_record_reader.h"

#include "core/model/contract_error.h"
#include "core/model/manifest_value_readers.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

ChannelRecord readRecord(const JSONValue& element, qsizetype index,
                         const ManifestDecodingContext& context) {
    static const ManifestKeySet keys{u"id"_s, u"slug"_s, u"objectTypeId"_s, u"objectTypeVersion"_s,
                                     u"values"_s};
    const QString path = manifestElementPath(u"$.records", index);
    const auto at = [&](QStringView key) { return manifestMemberPath(path, key); };
    if (!element.isObject()) {
        throw ChannelContractError::invalidManifest(path + u" must be an object"_s);
    }
    checkStructuralProperties(element, path, keys, {}, context);
    const std::optional<JSONValue> values = element.member(u"values");
    if (!values->isObject()) {
        throw ChannelContractError::invalidManifest(at(u"values") + u" must be an object"_s);
    }
    ChannelRecord record;
    record.id = readUUID(element.member(u"id"), at(u"id"));
    record.slug = readString(element.member(u"slug"), at(u"slug"));
    record.objectTypeID = readUUID(element.member(u"objectTypeId"), at(u"objectTypeId"));
    record.objectTypeVersion =
        readInteger(element.member(u"objectTypeVersion"), at(u"objectTypeVersion"));
    record.values = ChannelRecordValues(*values);
    return record;
}

} // namespace orrisweave
