/*
 * Works out the title, subtitle, image, action address and remaining fields that a row shows. A
 * ChannelRecordDisplay turns an object type's role names into lookup keys; a
 * ChannelRecordPresentation uses those keys to pull the values out of one record; a
 * ChannelPlacementPresentation answers the same questions for a collection, a record or an
 * external link. Records, types and collections are held by pointer, so the snapshot has to
 * outlive the presentations.
 */
#include "core/reading/placement_presentation.h"

#include "core/model/canonical_text.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Equal pointed-to values; two nulls are equal.
template <typename T> bool sameTarget(const T* a, const T* b) {
    // Settles two nulls as well, so past this point at most one pointer is null. A shared target
    // is not compared member by member.
    if (a == b) {
        return true;
    }
    return a != nullptr && b != nullptr && *a == *b;
}

// The bytes a record value is stored under: UTF-8 of the key's NFC form.
QByteArray lookupKey(const QString& key) {
    return key.normalized(QString::NormalizationForm_C).toUtf8();
}

// The role's value when it is a string under a named key; null otherwise.
JSONValue roleValue(const ChannelRecord& record, const std::optional<QByteArray>& key) {
    if (!key) {
        return {};
    }
    std::optional<JSONValue> value = record.values.asObject().memberWithCanonicalKey(*key);
    return value && value->isString() ? std::move(*value) : JSONValue();
}

std::optional<ChannelURL> roleURL(const JSONValue& text) {
    return text.isString() ? ChannelURL::parse(text.toString()) : std::nullopt;
}

} // namespace

bool operator==(const ChannelPresentedField& a, const ChannelPresentedField& b) {
    return sameTarget(a.field, b.field) && a.value == b.value;
}

ChannelRecordDisplay::ChannelRecordDisplay(const ChannelObjectType& objectType)
    : objectType_(&objectType) {
    const ChannelObjectTypeDisplay& display = objectType.display;
    // The order must follow Role, because the loop below uses the position as the role: the third
    // entry becomes roleKeys_[image].
    const std::array<const QString*, roleCount> named = {
        &display.titleField,
        display.subtitleField ? &*display.subtitleField : nullptr,
        display.imageField ? &*display.imageField : nullptr,
        display.primaryActionURLField ? &*display.primaryActionURLField : nullptr,
    };
    for (std::size_t role = 0; role < roleCount; ++role) {
        if (named[role] != nullptr) {
            roleKeys_[role] = lookupKey(*named[role]);
        }
    }
    for (const ChannelField& field : objectType.fields) {
        // Both sides of the search are NFC bytes, so a role naming "e" plus a combining acute
        // accent still leaves out a field declared with the single letter "é".
        QByteArray key = lookupKey(field.key);
        // Every key a role names is left out, whether or not a value was found for it.
        if (std::find(roleKeys_.begin(), roleKeys_.end(), std::optional(key)) == roleKeys_.end()) {
            otherFields_.emplace_back(&field, std::move(key));
        }
    }
}

// The temporary display may go once the delegated constructor returns: what is kept from it are
// pointers into objectType.
ChannelRecordPresentation::ChannelRecordPresentation(const ChannelRecord& record,
                                                     const ChannelObjectType& objectType)
    : ChannelRecordPresentation(record, ChannelRecordDisplay(objectType)) {}

ChannelRecordPresentation::ChannelRecordPresentation(const ChannelRecord& record,
                                                     const ChannelRecordDisplay& display)
    : record_(&record), objectType_(display.objectType_) {
    using Role = ChannelRecordDisplay::Role;
    const JSONValue title = roleValue(record, display.roleKeys_[Role::title]);
    if (title.isString()) {
        title_ = title.toString();
    }
    // A missing title or one that is not a string has left title_ empty, so it ends here together
    // with a blank one. For a type named "Event", a title of two spaces becomes "Untitled Event".
    if (isBlank(title_)) {
        title_ = u"Untitled "_s + objectType_->name;
    }
    const JSONValue subtitle = roleValue(record, display.roleKeys_[Role::subtitle]);
    if (subtitle.isString()) {
        subtitle_ = subtitle.toString();
    }
    imageText_ = roleValue(record, display.roleKeys_[Role::image]);
    actionText_ = roleValue(record, display.roleKeys_[Role::action]);
    const JSONValue& values = record.values.asObject();
    for (const auto& [field, key] : display.otherFields_) {
        std::optional<JSONValue> value = values.memberWithCanonicalKey(key);
        // Only a missing or null value is dropped; false, 0 and the empty string stay as remaining
        // fields.
        if (value && !value->isNull()) {
            remainingFields_.push_back({field, std::move(*value)});
        }
    }
}

// Parses the text on each call and keeps no result.
std::optional<ChannelURL> ChannelRecordPresentation::imageURL() const {
    return roleURL(imageText_);
}

std::optional<ChannelURL> ChannelRecordPresentation::primaryActionURL() const {
    return roleURL(actionText_);
}

bool operator==(const ChannelRecordPresentation& a, const ChannelRecordPresentation& b) {
    return sameTarget(a.record_, b.record_) && sameTarget(a.objectType_, b.objectType_) &&
           a.title_ == b.title_ && a.subtitle_ == b.subtitle_ && a.imageURL() == b.imageURL() &&
           a.primaryActionURL() == b.primaryActionURL() && a.remainingFields_ == b.remainingFields_;
}

ChannelPlacementPresentation::ChannelPlacementPresentation(ChannelPlacement placement,
                                                           const ChannelCollection& collection)
    : placement_(std::move(placement)), collection_(&collection) {}

// Leaves collection_ and record_ unset, which the accessors below take to mean an external
// placement. They dereference asExternal() without a test, so the placement must be of that kind.
ChannelPlacementPresentation::ChannelPlacementPresentation(ChannelPlacement placement)
    : placement_(std::move(placement)) {}

ChannelPlacementPresentation::ChannelPlacementPresentation(ChannelPlacement placement,
                                                           ChannelRecordPresentation record)
    : placement_(std::move(placement)), record_(std::move(record)) {}

// Tests the collection, then the record, and falls back to the external placement; the other
// accessors follow the same order. The result is a reference, so it must not be kept beyond this
// object and the snapshot.
const QString& ChannelPlacementPresentation::title() const {
    if (collection_ != nullptr) {
        return collection_->name;
    }
    if (record_) {
        return record_->title();
    }
    return placement_.asExternal()->title;
}

std::optional<QString> ChannelPlacementPresentation::subtitle() const {
    if (collection_ != nullptr) {
        return collection_->summary;
    }
    if (record_) {
        return record_->subtitle();
    }
    return placement_.asExternal()->summary;
}

std::optional<ChannelURL> ChannelPlacementPresentation::imageURL() const {
    if (collection_ != nullptr) {
        return collection_->imageURL;
    }
    if (record_) {
        return record_->imageURL();
    }
    return placement_.asExternal()->imageURL;
}

std::optional<ChannelURL> ChannelPlacementPresentation::primaryActionURL() const {
    if (collection_ != nullptr) {
        return std::nullopt;
    }
    if (record_) {
        return record_->primaryActionURL();
    }
    return placement_.asExternal()->url;
}

// For a record this parses the action text again. host() is itself optional, so an address does
// not guarantee a host.
std::optional<QString> ChannelPlacementPresentation::primaryActionHost() const {
    const std::optional<ChannelURL> action = primaryActionURL();
    return action ? action->host() : std::nullopt;
}

bool operator==(const ChannelPlacementPresentation& a, const ChannelPlacementPresentation& b) {
    return a.placement_ == b.placement_ && sameTarget(a.collection_, b.collection_) &&
           a.record_ == b.record_;
}

} // namespace orrisweave
