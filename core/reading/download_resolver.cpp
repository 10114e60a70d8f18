#include "core/reading/download_resolver.h"

#include "core/model/canonical_text.h"
#include "core/model/channel_snapshot_index.h"
#include "core/model/contract_error.h"
#include "core/model/download_address_policy.h"
#include "core/model/model_value_support.h"
#include "core/model/text_rules.h"
#include "core/reading/download_date.h"
#include "core/reading/placed_record.h"

#include <array>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qsizetype maximumFileNameLength = 200;
constexpr qsizetype maximumFileTypeLength = 120;

// What the field behind each binding must be, in the order the bindings are checked.
struct BindingRule {
    QString ChannelDownloadFields::*key;
    ChannelFieldKind kind;
    bool mustBeRequired;
};

const std::array<BindingRule, 4>& bindingRules() {
    static const std::array<BindingRule, 4> rules = {{
        {&ChannelDownloadFields::fileName, ChannelFieldKind::text, true},
        {&ChannelDownloadFields::url, ChannelFieldKind::url, true},
        {&ChannelDownloadFields::modifiedAt, ChannelFieldKind::dateTime, false},
        {&ChannelDownloadFields::fileType, ChannelFieldKind::text, false},
    }};
    return rules;
}

[[noreturn]] void fail(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

bool areDistinctNonBlankKeys(const ChannelDownloadFields& bindings) {
    const std::array<const QString*, 4> keys = {&bindings.fileName, &bindings.url,
                                                &bindings.modifiedAt, &bindings.fileType};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (isBlank(*keys[i])) {
            return false;
        }
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (canonicallyEqual(*keys[i], *keys[j])) {
                return false;
            }
        }
    }
    return true;
}

const ChannelField* fieldWithKey(const ChannelObjectType& type, const QString& key) {
    for (const ChannelField& field : type.fields) {
        if (canonicallyEqual(field.key, key)) {
            return &field;
        }
    }
    return nullptr;
}

void checkSchema(const ChannelObjectType& type, const ChannelDownloadFields& bindings) {
    for (const BindingRule& rule : bindingRules()) {
        const QString& key = bindings.*rule.key;
        const ChannelField* field = fieldWithKey(type, key);
        if (!field || field->kind != rule.kind || (rule.mustBeRequired && !field->required)) {
            fail(u"Download binding '"_s + key + u"' requires a compatible schema field"_s);
        }
    }
}

QString fileNameOf(const ChannelRecord& record, const QString& key) {
    const std::optional<JSONValue> value = record.values.value(key);
    if (!value || !value->isString()) {
        fail(u"Downloads requires a valid file name and URL"_s);
    }
    QString name = value->toString();
    if (isBlank(name) || utf16Length(name) > maximumFileNameLength ||
        containsControlOrFormatScalar(name)) {
        fail(u"Downloads requires a valid file name and URL"_s);
    }
    return name;
}

ChannelURL addressOf(const ChannelRecord& record, const QString& key) {
    const std::optional<JSONValue> value = record.values.value(key);
    if (!value || !value->isString()) {
        fail(u"Downloads requires a valid file name and URL"_s);
    }
    return validateDownloadURL(value->toString());
}

// Absent when the record has no value; a present value must be a string (null included).
std::optional<QString> optionalMetadata(const ChannelRecord& record, const QString& key) {
    const std::optional<JSONValue> value = record.values.value(key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->isString()) {
        fail(u"Optional download metadata must be an omitted value or a string"_s);
    }
    return value->toString();
}

std::optional<Instant> modificationTimeOf(const ChannelRecord& record, const QString& key) {
    const std::optional<QString> text = optionalMetadata(record, key);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<Instant> instant = ChannelDownloadDate::parse(*text);
    if (!instant) {
        fail(u"Download date must include a time zone"_s);
    }
    return instant;
}

std::optional<QString> fileTypeOf(const ChannelRecord& record, const QString& key) {
    std::optional<QString> text = optionalMetadata(record, key);
    if (text &&
        (utf16Length(*text) > maximumFileTypeLength || containsControlOrFormatScalar(*text))) {
        fail(u"Download type text is invalid"_s);
    }
    return text;
}

ChannelDownloadRow resolveDownloadRow(const ChannelPlacement& placement,
                                      const ChannelSnapshotIndex& index,
                                      const ChannelDownloadFields& bindings) {
    const std::optional<ChannelPlacedRecord> placed = placedRecord(placement, index);
    if (!placed) {
        fail(u"Downloads placements must resolve a record and its object-type version"_s);
    }
    checkSchema(*placed->objectType, bindings);
    const ChannelRecord& record = *placed->record;
    QString fileName = fileNameOf(record, bindings.fileName);
    ChannelURL url = addressOf(record, bindings.url);
    const std::optional<Instant> modifiedAt = modificationTimeOf(record, bindings.modifiedAt);
    std::optional<QString> fileType = fileTypeOf(record, bindings.fileType);
    return ChannelDownloadRow{
        {index.snapshot().channel.id, record.id, placed->placement->id},
        std::move(fileName),
        std::move(url),
        modifiedAt,
        std::move(fileType),
    };
}

} // namespace

bool operator==(const ChannelDownloadRow& a, const ChannelDownloadRow& b) {
    return a.id == b.id && canonicallyEqual(a.fileName, b.fileName) && a.url == b.url &&
           a.modifiedAt == b.modifiedAt && model_support::textsEqual(a.fileType, b.fileType);
}

std::vector<ChannelDownloadRow>
ChannelDownloadResolver::validateDownloadBindings(const ChannelSnapshot& snapshot,
                                                  const ChannelView& view) {
    const ChannelCollection* collection = snapshot.collectionWithID(view.startCollectionID);
    if (view.kind != ChannelViewKind::downloads || !view.downloadFields || !collection) {
        fail(u"Downloads requires field bindings and a collection"_s);
    }
    const ChannelDownloadFields& bindings = *view.downloadFields;
    if (!areDistinctNonBlankKeys(bindings)) {
        fail(u"Download bindings must be distinct nonempty field keys"_s);
    }
    const ChannelSnapshotIndex index(snapshot);
    std::vector<ChannelDownloadRow> rows;
    rows.reserve(collection->placements.size());
    for (const ChannelPlacement& placement : collection->placements) {
        rows.push_back(resolveDownloadRow(placement, index, bindings));
    }
    return rows;
}

} // namespace orrisweave
