#pragma once

#include "core/model/channel_collection.h"
#include "core/model/channel_object_type.h"
#include "core/model/channel_placement.h"
#include "core/model/channel_record.h"
#include "core/model/channel_url.h"
#include "core/model/json_value.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace orrisweave {

// The presentations below point into the snapshot they were made from instead of copying its
// records, types and collections, and read an address role only when it is asked for: a
// collection may have 10,000 rows, of which a window shows a few dozen. They stay valid while
// that snapshot lives (a reading presentation or a resolver keeps it alive). Equality compares
// what they show, not where it is kept.

// A value of a record that no display role uses, with its field's definition.
struct ChannelPresentedField {
    const ChannelField* field = nullptr;
    JSONValue value;

    friend bool operator==(const ChannelPresentedField& a, const ChannelPresentedField& b);
};

// How one object type shows its records: the keys of its display roles and the declared fields
// that no role names, each key in the form record values are looked up by. Made once per type
// and used for many records.
class ChannelRecordDisplay {
public:
    explicit ChannelRecordDisplay(const ChannelObjectType& objectType);

    const ChannelObjectType& objectType() const { return *objectType_; }

private:
    friend class ChannelRecordPresentation;
    enum Role { title, subtitle, image, action, roleCount };

    const ChannelObjectType* objectType_;
    // None for a role the display does not name.
    std::array<std::optional<QByteArray>, roleCount> roleKeys_;
    std::vector<std::pair<const ChannelField*, QByteArray>> otherFields_;
};

// A record with its object type's display roles applied. A role takes a value only when the
// display names its key and the record holds a JSON string there.
class ChannelRecordPresentation {
public:
    // `record` shown through `objectType`, which must be the record's type.
    ChannelRecordPresentation(const ChannelRecord& record, const ChannelObjectType& objectType);
    // The same with the type's display made beforehand.
    ChannelRecordPresentation(const ChannelRecord& record, const ChannelRecordDisplay& display);

    const ChannelRecord& record() const { return *record_; }
    const ChannelObjectType& objectType() const { return *objectType_; }
    // The title role's text as stored, when something is left after trimming white space and
    // line breaks; otherwise "Untitled " followed by the type's name.
    const QString& title() const { return title_; }
    // The subtitle role's text as stored, the empty text included.
    const std::optional<QString>& subtitle() const { return subtitle_; }
    // The image and action roles' texts read as addresses; none for text that is not one.
    std::optional<ChannelURL> imageURL() const;
    std::optional<ChannelURL> primaryActionURL() const;
    // The declared fields, in the type's order, that no role names and that hold a non-null
    // value.
    const std::vector<ChannelPresentedField>& remainingFields() const { return remainingFields_; }

    friend bool operator==(const ChannelRecordPresentation& a, const ChannelRecordPresentation& b);

private:
    const ChannelRecord* record_;
    const ChannelObjectType* objectType_;
    QString title_;
    std::optional<QString> subtitle_;
    // The role values (JSON strings), or null when the role gives nothing.
    JSONValue imageText_;
    JSONValue actionText_;
    std::vector<ChannelPresentedField> remainingFields_;
};

// One row of a presented collection, identified by its placement's id: a nested collection (its
// name, summary and image), an external link (its title, summary, image and address) or a
// record (its display roles).
class ChannelPlacementPresentation {
public:
    // A collection placement with the collection it opens.
    ChannelPlacementPresentation(ChannelPlacement placement, const ChannelCollection& collection);
    // An external placement.
    explicit ChannelPlacementPresentation(ChannelPlacement placement);
    // A record placement with its record presented.
    ChannelPlacementPresentation(ChannelPlacement placement, ChannelRecordPresentation record);

    const ChannelPlacement& placement() const { return placement_; }
    const QUuid& id() const { return placement_.id(); }

    const QString& title() const;
    std::optional<QString> subtitle() const;
    std::optional<ChannelURL> imageURL() const;
    // An external placement's address or a record's action role; never for a collection.
    std::optional<ChannelURL> primaryActionURL() const;
    // The host of the action address; none without one.
    std::optional<QString> primaryActionHost() const;

    // The opened collection of a collection placement; null for the other kinds.
    const ChannelCollection* collection() const { return collection_; }
    // The record of a record placement; none for the other kinds.
    const std::optional<ChannelRecordPresentation>& record() const { return record_; }

    friend bool operator==(const ChannelPlacementPresentation& a,
                           const ChannelPlacementPresentation& b);

private:
    ChannelPlacement placement_;
    const ChannelCollection* collection_ = nullptr;
    std::optional<ChannelRecordPresentation> record_;
};

} // namespace orrisweave
