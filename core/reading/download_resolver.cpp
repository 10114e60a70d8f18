/*
 * Checks that the field bindings of a Downloads view fit the schema and the values of the records
 * it places, and builds its rows. validateDownloadBindings returns the rows and remembers finished
 * work for that call only; checkDownloadBindings returns nothing and keeps its passes in a context
 * shared by many views. Both begin with downloadsCollection, check an object type's fields before
 * a record's values, and throw at the first failure. They rest on the same value readers, so a
 * change to one of those reaches both.
 */
#include "core/reading/download_resolver.h"

#include "core/model/canonical_text.h"
#include "core/model/channel_snapshot_index.h"
#include "core/model/check_work_counters.h"
#include "core/model/contract_error.h"
#include "core/model/download_address_policy.h"
#include "core/model/model_value_support.h"
#include "core/model/text_rules.h"
#include "core/reading/contract_check_context.h"
#include "core/reading/download_date.h"
#include "core/reading/placed_record.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qsizetype maximumFileNameLength = 200;
constexpr qsizetype maximumFileTypeLength = 120;

[[noreturn]] void fail(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// fieldWithKey finds fields by the same comparison, so two keys that count as equal here would
// bind one field to two roles.
bool areDistinctNonBlankKeys(const ChannelDownloadFields& bindings) {
    const std::array<const QString*, 4> keys = {&bindings.fileName, &bindings.url,
                                                &bindings.modifiedAt, &bindings.fileType};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (isBlank(*keys[i])) {
            return false;
        }
        // Starting at i + 1 compares each of the six pairs once and no key with itself.
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (canonicallyEqual(*keys[i], *keys[j])) {
                return false;
            }
        }
    }
    return true;
}

// Gives the first match, or null when no field has the key. The pointer leads into `type.fields`
// and is good only while that list is unchanged.
const ChannelField* fieldWithKey(const ChannelObjectType& type, const QString& key) {
    for (const ChannelField& field : type.fields) {
        ++manifestCheckCounters().schemaFieldComparisons;
        if (canonicallyEqual(field.key, key)) {
            return &field;
        }
    }
    return nullptr;
}

QString fileNameOf(const ChannelRecord& record, const QString& key) {
    const std::optional<JSONValue> value = record.values.value(key);
    if (!value || !value->isString()) {
        fail(u"Downloads requires a valid file name and URL"_s);
    }
    QString name = value->toString();
    // The limit is inclusive and counts UTF-16 units: 200 pass and 201 fail, and a character
    // outside the basic plane takes two.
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
    // The rules for the address, and the error for breaking them, come from validateDownloadURL.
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
    // An empty string is a present value, so it reaches the parser and fails; only an omitted
    // value means no date.
    const std::optional<Instant> instant = ChannelDownloadDate::parse(*text);
    if (!instant) {
        fail(u"Download date must include a time zone"_s);
    }
    return instant;
}

// There is no blank test here, unlike in fileNameOf, so an empty type is kept as an empty text.
std::optional<QString> fileTypeOf(const ChannelRecord& record, const QString& key) {
    std::optional<QString> text = optionalMetadata(record, key);
    if (text &&
        (utf16Length(*text) > maximumFileTypeLength || containsControlOrFormatScalar(*text))) {
        fail(u"Download type text is invalid"_s);
    }
    return text;
}

// What the field behind each binding must be, in the order the bindings are checked, and the rule
// of the value it binds.
struct BindingRule {
    // Selects one key of the bindings, read as `bindings.*rule.key`, so one loop can serve all
    // four roles.
    QString ChannelDownloadFields::*key;
    ChannelFieldKind kind;
    // When false, required and optional fields are both accepted.
    bool mustBeRequired;
    // Reports only by throwing; the value that the reader returns is dropped.
    void (*checkValue)(const ChannelRecord& record, const QString& key);
};

// The order decides which failure is reported first, and checkDownloadBindings uses the position
// of a rule to tell roles apart. Built once, so pointers to the rules stay valid.
const std::array<BindingRule, 4>& bindingRules() {
    static const std::array<BindingRule, 4> rules = {{
        {&ChannelDownloadFields::fileName, ChannelFieldKind::text, true,
         [](const ChannelRecord& record, const QString& key) { fileNameOf(record, key); }},
        {&ChannelDownloadFields::url, ChannelFieldKind::url, true,
         [](const ChannelRecord& record, const QString& key) { addressOf(record, key); }},
        {&ChannelDownloadFields::modifiedAt, ChannelFieldKind::dateTime, false,
         [](const ChannelRecord& record, const QString& key) { modificationTimeOf(record, key); }},
        {&ChannelDownloadFields::fileType, ChannelFieldKind::text, false,
         [](const ChannelRecord& record, const QString& key) { fileTypeOf(record, key); }},
    }};
    return rules;
}

void checkBoundField(const ChannelObjectType& type, const BindingRule& rule, const QString& key) {
    const ChannelField* field = fieldWithKey(type, key);
    // The null test must come first, as the other two read the field. A date binding on a text
    // field fails by kind.
    if (!field || field->kind != rule.kind || (rule.mustBeRequired && !field->required)) {
        fail(u"Download binding '"_s + key + u"' requires a compatible schema field"_s);
    }
}

void checkSchema(const ChannelObjectType& type, const ChannelDownloadFields& bindings) {
    for (const BindingRule& rule : bindingRules()) {
        checkBoundField(type, rule, bindings.*rule.key);
    }
}

// The values a row shows of one record.
struct RowValues {
    QString fileName;
    ChannelURL url;
    std::optional<Instant> modifiedAt;
    std::optional<QString> fileType;
};

// Reads the values in the order of bindingRules, so a record with several bad values fails with
// the same message in both entry points.
RowValues rowValuesOf(const ChannelRecord& record, const ChannelDownloadFields& bindings) {
    ++manifestCheckCounters().recordResolutions;
    QString fileName = fileNameOf(record, bindings.fileName);
    ChannelURL url = addressOf(record, bindings.url);
    const std::optional<Instant> modifiedAt = modificationTimeOf(record, bindings.modifiedAt);
    std::optional<QString> fileType = fileTypeOf(record, bindings.fileType);
    return {std::move(fileName), std::move(url), modifiedAt, std::move(fileType)};
}

[[noreturn]] void refusePlacement() {
    fail(u"Downloads placements must resolve a record and its object-type version"_s);
}

// The position of a Downloads view's collection once its bindings are distinct, or the failure.
std::size_t downloadsCollection(ChannelContractCheckContext& context, const ChannelView& view) {
    // Once this function has returned, callers may dereference `view.downloadFields` and use the
    // position without further tests.
    const std::optional<std::size_t> collection = context.startCollectionOf(view);
    if (view.kind != ChannelViewKind::downloads || !view.downloadFields || !collection) {
        fail(u"Downloads requires field bindings and a collection"_s);
    }
    if (!areDistinctNonBlankKeys(*view.downloadFields)) {
        fail(u"Download bindings must be distinct nonempty field keys"_s);
    }
    return *collection;
}

// The bindings as one text that no other bindings give.
QString bindingsText(const ChannelDownloadFields& bindings) {
    QString text;
    for (const BindingRule& rule : bindingRules()) {
        const QString& key = bindings.*rule.key;
        // The length keeps neighbouring keys apart: "ab" and "c" give "2:ab1:c", while "a" and
        // "bc" give "1:a2:bc". Without it both would read "abc".
        text += QString::number(key.size()) + u':' + key;
    }
    return text;
}

} // namespace

bool operator==(const ChannelDownloadRow& a, const ChannelDownloadRow& b) {
    return a.id == b.id && canonicallyEqual(a.fileName, b.fileName) && a.url == b.url &&
           a.modifiedAt == b.modifiedAt && model_support::textsEqual(a.fileType, b.fileType);
}

std::vector<ChannelDownloadRow>
ChannelDownloadResolver::validateDownloadBindings(const ChannelSnapshot& snapshot,
                                                  const ChannelView& view) {
    // Serves here for the collection lookup and the index; its marks are not used.
    ChannelContractCheckContext context(snapshot);
    const ChannelCollection& collection = snapshot.collections[downloadsCollection(context, view)];
    const ChannelDownloadFields& bindings = *view.downloadFields;
    // Each object type and record is checked once; placements of one record share its texts.
    std::unordered_set<const ChannelObjectType*> fittingTypes;
    // Keyed by address, which identifies a record because the records stay in place in the
    // snapshot during the call.
    std::unordered_map<const ChannelRecord*, RowValues> values;
    std::vector<ChannelDownloadRow> rows;
    rows.reserve(collection.placements.size());
    for (const ChannelPlacement& placement : collection.placements) {
        ++manifestCheckCounters().placementVisits;
        const std::optional<ChannelPlacedRecord> placed = placedRecord(placement, context.index());
        if (!placed) {
            refusePlacement();
        }
        // Object types are reached only through placements, so a collection without placements
        // passes whatever fields its bindings name.
        if (!fittingTypes.contains(placed->objectType)) {
            checkSchema(*placed->objectType, bindings);
            fittingTypes.insert(placed->objectType);
        }
        auto found = values.find(placed->record);
        // A record placed three times is read once but gives three rows, told apart by the
        // placement id.
        if (found == values.end()) {
            found = values.emplace(placed->record, rowValuesOf(*placed->record, bindings)).first;
        }
        const RowValues& row = found->second;
        // The values are copied, not moved, because a later placement of the same record needs
        // them again.
        rows.push_back(ChannelDownloadRow{
            {snapshot.channel.id, placed->record->id, placed->placement->id},
            row.fileName,
            row.url,
            row.modifiedAt,
            row.fileType,
        });
    }
    return rows;
}

void ChannelDownloadResolver::checkDownloadBindings(ChannelContractCheckContext& context,
                                                    const ChannelView& view) {
    using Check = ChannelContractCheckContext::Check;
    const std::size_t collection = downloadsCollection(context, view);
    const ChannelDownloadFields& bindings = *view.downloadFields;
    // The variant covers all four keys, so a pass for this collection under other bindings does
    // not count here.
    ChannelCheckMarks& checkedViews =
        context.marks(Check::downloadsView, context.variantOf(bindingsText(bindings)));
    // Comes after downloadsCollection, so the view's own kind and bindings are tested even when
    // the collection has passed.
    if (checkedViews.passed(collection)) {
        return;
    }
    // What one binding has established: by object type, that its field fits; by record, that its
    // value does. Views that share a binding share these marks.
    struct Bound {
        // These pointers hold through the loops: the rules are static, the keys belong to the
        // view, and marks keep their place while the context adds more.
        const BindingRule* rule;
        const QString* key;
        ChannelCheckMarks* fittingTypes;
        ChannelCheckMarks* fittingValues;
    };
    std::array<Bound, 4> bound{};
    for (std::size_t i = 0; i < bound.size(); ++i) {
        const BindingRule& rule = bindingRules()[i];
        const QString& key = bindings.*rule.key;
        // The position separates roles that bind the same key. "title" as file name is "0:title"
        // and as file type "3:title"; with one shared mark, an empty text that passed as a type
        // would pass as a name.
        const std::size_t variant = context.variantOf(QString::number(i) + u':' + key);
        bound[i] = {&rule, &key, &context.marks(Check::downloadField, variant),
                    &context.marks(Check::downloadValue, variant)};
    }
    const ChannelPlacedRecords& placed = context.placedRecords(collection);
    for (const ChannelPlacedRecords::Entry& entry : placed.records) {
        ++manifestCheckCounters().placementVisits;
        // All fields are checked before any value, as in validateDownloadBindings. One merged loop
        // could report a bad file name ahead of a date field of the wrong kind.
        for (const Bound& binding : bound) {
            if (!binding.fittingTypes->passed(entry.objectType)) {
                checkBoundField(*entry.placed.objectType, *binding.rule, *binding.key);
                binding.fittingTypes->markPassed(entry.objectType);
            }
        }
        for (const Bound& binding : bound) {
            // Passes are kept per binding, so a second view that differs only in its date key
            // reads only the date of records already checked.
            if (!binding.fittingValues->passed(entry.record)) {
                // Counts per value: a record new to all four bindings adds 4, where rowValuesOf
                // adds 1.
                ++manifestCheckCounters().recordResolutions;
                binding.rule->checkValue(*entry.placed.record, *binding.key);
                binding.fittingValues->markPassed(entry.record);
            }
        }
    }
    // Tested after the loop so that a fault in a record placed earlier is reported first, the
    // order in which validateDownloadBindings meets them.
    if (placed.endsUnresolved) {
        refusePlacement();
    }
    // Reached only when nothing above has thrown, so the mark stands for the whole collection.
    checkedViews.markPassed(collection);
}

} // namespace orrisweave
