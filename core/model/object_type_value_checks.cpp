#include "core/model/object_type_value_checks.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/event_date.h"
#include "core/model/json_number.h"
#include "core/model/manifest_value_readers.h"
#include "core/model/rfc3339_timestamp.h"

#include <QSet>
#include <algorithm>
#include <initializer_list>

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
        return canonicallyEqual(field.key, key) &&
               std::find(kinds.begin(), kinds.end(), field.kind) != kinds.end();
    });
}

void validateDisplayRoles(const ChannelObjectType& objectType) {
    const ChannelObjectTypeDisplay& display = objectType.display;
    const std::vector<ChannelField>& fields = objectType.fields;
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

// Only a configuration object with an "options" array restricts a choice: the options must all be
// distinct strings and the value one of them. Anything else accepts every string.
bool isConfiguredOption(const QString& value, const std::optional<JSONValue>& configuration) {
    const std::optional<JSONValue> options =
        configuration ? configuration->member(u"options") : std::nullopt;
    if (!options || !options->isArray()) {
        return true;
    }
    QSet<QString> distinct;
    bool found = false;
    for (const JSONValue& option : options->elements()) {
        if (!option.isString()) {
            return false;
        }
        const QString text = option.toString();
        distinct.insert(canonicalForm(text));
        found = found || text == value;
    }
    return found && distinct.size() == options->size();
}

void validateChoice(const JSONValue& value, const ChannelField& field) {
    if (!value.isString()) {
        fail(u"a choice field has a non-string value"_s);
    }
    if (!isConfiguredOption(value.toString(), field.configuration)) {
        fail(u"a choice field has a value outside its configured options"_s);
    }
}

void requireString(const JSONValue& value, const QString& message) {
    if (!value.isString()) {
        fail(message);
    }
}

} // namespace

void validateObjectType(const ChannelObjectType& objectType) {
    QSet<QString> keys;
    for (const ChannelField& field : objectType.fields) {
        keys.insert(field.key);
    }
    if (keys.size() != static_cast<qsizetype>(objectType.fields.size())) {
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
    for (const ChannelField& field : objectType.fields) {
        const std::optional<JSONValue> value = record.values.value(field.key);
        if (!value || value->isNull()) {
            if (field.required) {
                fail(u"a required record field is missing or null"_s);
            }
            continue;
        }
        validateFieldValue(*value, field, usesEventDates);
    }
}

void validateFieldValue(const JSONValue& value, const ChannelField& field, bool usesEventDates) {
    switch (field.kind) {
    case ChannelFieldKind::text:
    case ChannelFieldKind::longText:
        requireString(value, u"a text field has a non-string value"_s);
        return;
    case ChannelFieldKind::integer:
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
        validateFieldURL(value.toString(), false);
        return;
    case ChannelFieldKind::image:
        requireString(value, u"an image field has a non-string value"_s);
        validateFieldURL(value.toString(), true);
        return;
    case ChannelFieldKind::choice:
        validateChoice(value, field);
        return;
    }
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
    return parseRFC3339Timestamp(text).has_value();
}

} // namespace orrisweave
