/*
 * Checks object types and the record values that belong to them, throwing at the first rule found
 * broken. The plain functions walk the fields in declared order and keep nothing between calls.
 * RecordValueChecker applies the same kind rules to many records, remembering a layout per object
 * type and the options per choice field. Both are remembered by address, so types and their fields
 * must stay in place and unchanged while a checker is in use. For a type much wider than the
 * record it starts from the record's values, and after a failure it walks the fields to choose the
 * error to report.
 */
#include "core/model/object_type_value_checks.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/event_date.h"
#include "core/model/json_number.h"
#include "core/model/manifest_value_readers.h"
#include "core/model/rfc3339_timestamp.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// Whether some field with `key` has one of `kinds`.
bool namesFieldOfKind(const std::vector<ChannelField>& fields, QStringView key,
                      std::initializer_list<ChannelFieldKind> kinds) {
    return std::any_of(fields.begin(), fields.end(), [&](const ChannelField& field) {
        // Keys can differ in code units yet be canonically equal, such as a precomposed "é" and
        // "e" with a combining accent. Several fields may then answer to one name, and it is
        // enough that one of them has a fitting kind.
        return canonicallyEqual(field.key, key) &&
               std::find(kinds.begin(), kinds.end(), field.kind) != kinds.end();
    });
}

void validateDisplayRoles(const ChannelObjectType& objectType) {
    const ChannelObjectTypeDisplay& display = objectType.display;
    const std::vector<ChannelField>& fields = objectType.fields;
    // The title is the one role that must be set; the roles below are checked when present.
    if (!namesFieldOfKind(fields, display.titleField, {ChannelFieldKind::text})) {
        fail(u"display.titleField must reference a text field"_s);
    }
    if (display.subtitleField &&
        !namesFieldOfKind(fields, *display.subtitleField,
                          {ChannelFieldKind::text, ChannelFieldKind::longText})) {
        fail(u"display.subtitleField must reference a text-compatible field"_s);
    }
    if (display.imageField &&
        !namesFieldOfKind(fields, *display.imageField, {ChannelFieldKind::image})) {
        fail(u"display.imageField must reference an image field"_s);
    }
    if (display.primaryActionURLField &&
        !namesFieldOfKind(fields, *display.primaryActionURLField, {ChannelFieldKind::url})) {
        fail(u"display.primaryActionUrlField must reference a URL field"_s);
    }
}

void validateChoice(const JSONValue& value, const ChoiceOptions& options) {
    // Tested before the options, so a number is reported as a non-string and not as an unknown
    // choice.
    if (!value.isString()) {
        fail(u"a choice field has a non-string value"_s);
    }
    if (!options.accepts(value)) {
        fail(u"a choice field has a value outside its configured options"_s);
    }
}

void requireString(const JSONValue& value, const QString& message) {
    if (!value.isString()) {
        fail(message);
    }
}

// The rule of every kind; a choice reads its field's options afresh.
void checkValueOfKind(const JSONValue& value, const ChannelField& field, bool usesEventDates) {
    switch (field.kind) {
    case ChannelFieldKind::text:
    case ChannelFieldKind::longText:
        requireString(value, u"a text field has a non-string value"_s);
        return;
    case ChannelFieldKind::integer:
        // The kind test comes first, so number text is read only from a number.
        if (!value.isNumber() || !jsonNumberAsInteger(value.numberUTF8())) {
            fail(u"an integer field has an invalid value"_s);
        }
        return;
    case ChannelFieldKind::decimal:
        if (!value.isNumber() || !jsonNumberAsFiniteDouble(value.numberUTF8())) {
            fail(u"a decimal field has an invalid value"_s);
        }
        return;
    case ChannelFieldKind::boolean:
        if (!value.isBool()) {
            fail(u"a Boolean field has a non-Boolean value"_s);
        }
        return;
    case ChannelFieldKind::date: {
        const QString text = value.toString();
        // toString runs before the kind is known, so isString leads the condition and keeps other
        // kinds from passing. Both branches end in ChannelEventDate::parse: the flag picks the
        // route, not the verdict.
        const bool valid =
            value.isString() &&
            (usesEventDates ? ChannelEventDate::parse(text).has_value() : isValidLegacyDate(text));
        if (!valid) {
            fail(u"a date field has an invalid value"_s);
        }
        return;
    }
    case ChannelFieldKind::dateTime:
        if (!value.isString() || !isValidDateTime(value.toString())) {
            fail(u"a date-time field has an invalid value"_s);
        }
        return;
    case ChannelFieldKind::url:
        requireString(value, u"a URL field has a non-string value"_s);
        // The result is dropped; the throw is the check. It raises unsafeURL, unlike the
        // invalidManifest of the other rules. With false an "http" address passes here, while the
        // image case below demands "https".
        validateFieldURL(value.toString(), false);
        return;
    case ChannelFieldKind::image:
        requireString(value, u"an image field has a non-string value"_s);
        validateFieldURL(value.toString(), true);
        return;
    case ChannelFieldKind::choice:
        validateChoice(value, ChoiceOptions(field.configuration));
        return;
    }
}

// Each field in declared order, the rules as written: a required field must hold a value other than
// null, and `checkValue` judges each value that is present and not null.
template <typename CheckValue>
void checkFieldsInOrder(const ChannelRecord& record, const ChannelObjectType& objectType,
                        CheckValue checkValue) {
    // The walk starts from the fields, so a record key that no field names goes unnoticed.
    for (const ChannelField& field : objectType.fields) {
        const std::optional<JSONValue> value = record.values.value(field.key);
        if (!value || value->isNull()) {
            if (field.required) {
                fail(u"a required record field is missing or null"_s);
            }
            continue;
        }
        checkValue(*value, field);
    }
}

} // namespace

void validateObjectType(const ChannelObjectType& objectType) {
    // Exact texts, so their UTF-16 units can be hashed and compared as they are.
    std::unordered_set<std::u16string_view> keys;
    keys.reserve(objectType.fields.size());
    for (const ChannelField& field : objectType.fields) {
        // The views point into the fields' own keys, which must outlive the set.
        keys.emplace(QStringView(field.key).utf16(), static_cast<std::size_t>(field.key.size()));
    }
    // Keys "a", "b", "a" leave 2 entries for 3 fields and fail. Spellings that are only
    // canonically equal count as different here, which is why later lookups allow several fields
    // per key.
    if (keys.size() != objectType.fields.size()) {
        fail(u"field"_s + u" identities must be unique"_s);
    }
    for (const ChannelField& field : objectType.fields) {
        if (isBlank(field.key)) {
            fail(u"field.key"_s + u" must not be blank"_s);
        }
        if (isBlank(field.name)) {
            fail(u"field.name"_s + u" must not be blank"_s);
        }
        if (field.configuration && !field.configuration->isObject()) {
            fail(u"field.configuration must be an object or null"_s);
        }
    }
    validateDisplayRoles(objectType);
}

void validateRecordValues(const ChannelRecord& record, const ChannelObjectType& objectType,
                          bool usesEventDates) {
    checkFieldsInOrder(record, objectType, [&](const JSONValue& value, const ChannelField& field) {
        checkValueOfKind(value, field, usesEventDates);
    });
}

// Unlike the record checks, this neither skips null nor looks at field.required: a null in a text
// field fails as a non-string value.
void validateFieldValue(const JSONValue& value, const ChannelField& field, bool usesEventDates) {
    checkValueOfKind(value, field, usesEventDates);
}

void RecordValueChecker::check(const ChannelRecord& record, const ChannelObjectType& objectType) {
    // A type with a few fields more than the record has values is quicker walked in order.
    if (objectType.fields.size() <= 2 * static_cast<std::size_t>(record.values.size()) + 8) {
        // With 5 values the limit is 2 * 5 + 8 = 18: a type of 18 fields is walked here, one of 19
        // goes by values.
        checkInFieldOrder(record, objectType);
        return;
    }
    try {
        checkByValues(record, objectType);
    } catch (const ChannelContractError&) {
        // The rules are pure: walking the fields in order meets a failure again, and the first in
        // that order is the one to report.
        checkInFieldOrder(record, objectType);
        // Reached only if the walk in field order finds nothing; the first failure is then passed
        // on.
        throw;
    }
}

void RecordValueChecker::checkInFieldOrder(const ChannelRecord& record,
                                           const ChannelObjectType& objectType) {
    checkFieldsInOrder(
        record, objectType,
        [this](const JSONValue& value, const ChannelField& field) { checkValue(value, field); });
}

void RecordValueChecker::checkByValues(const ChannelRecord& record,
                                       const ChannelObjectType& objectType) {
    TypeLayout& layout = layoutOf(objectType);
    // A new stamp per record saves clearing seenIn. A field last marked by record 7 holds 7, which
    // differs from stamp 8 and so counts as unseen for record 8.
    const std::uint64_t stamp = ++checkedRecords_;
    for (const JSONMember& member : record.values.members()) {
        const JSONValue value = member.value();
        if (value.isNull()) {
            // A null leaves its field unmarked, so the loop over required fields treats it like a
            // missing value.
            continue;
        }
        const QByteArrayView key = member.keyUTF8();
        const auto found = layout.firstWithKey.find(
            std::string_view(key.data(), static_cast<std::size_t>(key.size())));
        if (found == layout.firstWithKey.end()) {
            continue;
        }
        // One value is checked against each field whose key is canonically equal to the member's.
        for (std::uint32_t position = found->second; position != kNoField;
             position = layout.nextWithKey[position]) {
            layout.seenIn[position] = stamp;
            checkValue(value, objectType.fields[position]);
        }
    }
    // Runs after the value checks, so a bad value can be met before an earlier missing field;
    // check() restores field order by walking again.
    for (const std::uint32_t position : layout.required) {
        if (layout.seenIn[position] != stamp) {
            fail(u"a required record field is missing or null"_s);
        }
    }
}

void RecordValueChecker::checkValue(const JSONValue& value, const ChannelField& field) {
    // Choices take the remembered options, sparing a rebuild for each record.
    if (field.kind == ChannelFieldKind::choice) {
        validateChoice(value, optionsOf(field));
    } else {
        checkValueOfKind(value, field, usesEventDates_);
    }
}

RecordValueChecker::TypeLayout& RecordValueChecker::layoutOf(const ChannelObjectType& objectType) {
    auto found = layouts_.find(&objectType);
    if (found != layouts_.end()) {
        return found->second;
    }
    TypeLayout& layout = layouts_[&objectType];
    const std::size_t count = objectType.fields.size();
    layout.nextWithKey.assign(count, kNoField);
    layout.seenIn.assign(count, 0);
    // Backwards, so that each key's chain runs in declared order.
    for (std::size_t i = count; i-- > 0;) {
        const auto position = static_cast<std::uint32_t>(i);
        const ChannelField& field = objectType.fields[i];
        // Stored as the UTF-8 bytes of the canonical form, the form in which members give their
        // keys, so lookup is a plain byte comparison.
        const auto [entry, added] = layout.firstWithKey.try_emplace(
            canonicalForm(field.key).toUtf8().toStdString(), position);
        if (!added) {
            // If fields 0 and 2 share a key, 2 is entered first; then 0 takes its place as first
            // and points to 2, whose next stays kNoField.
            layout.nextWithKey[i] = std::exchange(entry->second, position);
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (objectType.fields[i].required) {
            layout.required.push_back(i);
        }
    }
    return layout;
}

const ChoiceOptions& RecordValueChecker::optionsOf(const ChannelField& field) {
    auto found = choices_.find(&field);
    if (found == choices_.end()) {
        // Built at the first value seen for this field, then reused. The field's address is the
        // key, so moving the fields would lose or mix up entries.
        found = choices_.emplace(&field, ChoiceOptions(field.configuration)).first;
    }
    return found->second;
}

ChannelURL validateFieldURL(const QString& text, bool httpsOnly) {
    // The manifest's own address rule: a string is never refused as "not a string", so the only
    // failure left is unsafeURL carrying the text.
    return readURL(JSONValue::string(text), u"", httpsOnly);
}

bool isValidLegacyDate(QStringView text) {
    // Four-digit year, two-digit month and day, and a day that exists: the same strict form the
    // event dates use.
    return ChannelEventDate::parse(text).has_value();
}

bool isValidDateTime(QStringView text) {
    // Only whether the text parses matters; the parsed value is dropped.
    return parseRFC3339Timestamp(text).has_value();
}

} // namespace orrisweave
