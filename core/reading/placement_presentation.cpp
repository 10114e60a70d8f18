#include "core/reading/placement_presentation.h"

#include "core/model/canonical_text.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Equal pointed-to values; two nulls are equal.
template <typename T> bool sameTarget(const T* a, const T* b) {
    if (a == b) {
        return true;
    }
    return a != nullptr && b != nullptr && *a == *b;
}

// The role's string value: only a string under a named key gives one.
std::optional<QString> roleString(const ChannelRecord& record, const std::optional<QString>& key) {
    if (!key) {
        return std::nullopt;
    }
    const std::optional<JSONValue> value = record.values.value(*key);
    if (!value || !value->isString()) {
        return std::nullopt;
    }
    return value->toString();
}

std::optional<ChannelURL> roleURL(const ChannelRecord& record, const std::optional<QString>& key) {
    const std::optional<QString> text = roleString(record, key);
    return text ? ChannelURL::parse(*text) : std::nullopt;
}

std::vector<ChannelPresentedField> fieldsWithoutRole(const ChannelRecord& record,
                                                     const ChannelObjectType& type) {
    const ChannelObjectTypeDisplay& display = type.display;
    const std::array<const QString*, 4> roleKeys = {
        &display.titleField,
        display.subtitleField ? &*display.subtitleField : nullptr,
        display.imageField ? &*display.imageField : nullptr,
        display.primaryActionURLField ? &*display.primaryActionURLField : nullptr,
    };
    const auto namedByRole = [&](const QString& key) {
        return std::any_of(roleKeys.begin(), roleKeys.end(), [&](const QString* roleKey) {
            return roleKey != nullptr && canonicallyEqual(*roleKey, key);
        });
    };
    std::vector<ChannelPresentedField> fields;
    for (const ChannelField& field : type.fields) {
        if (namedByRole(field.key)) {
            continue;
        }
        std::optional<JSONValue> value = record.values.value(field.key);
        if (value && !value->isNull()) {
            fields.push_back({&field, std::move(*value)});
        }
    }
    return fields;
}

} // namespace

bool operator==(const ChannelPresentedField& a, const ChannelPresentedField& b) {
    return sameTarget(a.field, b.field) && a.value == b.value;
}

ChannelRecordPresentation ChannelRecordPresentation::make(const ChannelRecord& record,
                                                          const ChannelObjectType& objectType) {
    const ChannelObjectTypeDisplay& display = objectType.display;
    ChannelRecordPresentation presentation;
    presentation.record = &record;
    presentation.objectType = &objectType;
    std::optional<QString> title = roleString(record, display.titleField);
    presentation.title =
        title && !isBlank(*title) ? std::move(*title) : u"Untitled "_s + objectType.name;
    presentation.subtitle = roleString(record, display.subtitleField);
    presentation.imageURL = roleURL(record, display.imageField);
    presentation.primaryActionURL = roleURL(record, display.primaryActionURLField);
    presentation.remainingFields = fieldsWithoutRole(record, objectType);
    return presentation;
}

bool operator==(const ChannelRecordPresentation& a, const ChannelRecordPresentation& b) {
    return sameTarget(a.record, b.record) && sameTarget(a.objectType, b.objectType) &&
           a.title == b.title && a.subtitle == b.subtitle && a.imageURL == b.imageURL &&
           a.primaryActionURL == b.primaryActionURL && a.remainingFields == b.remainingFields;
}

std::optional<QString> ChannelPlacementPresentation::primaryActionHost() const {
    if (!primaryActionURL) {
        return std::nullopt;
    }
    return primaryActionURL->host();
}

bool operator==(const ChannelPlacementPresentation& a, const ChannelPlacementPresentation& b) {
    return a.placement == b.placement && a.title == b.title && a.subtitle == b.subtitle &&
           a.imageURL == b.imageURL && a.primaryActionURL == b.primaryActionURL &&
           sameTarget(a.collection, b.collection) && a.record == b.record;
}

} // namespace orrisweave
