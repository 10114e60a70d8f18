#pragma once

#include "core/model/channel_collection.h"
#include "core/model/channel_object_type.h"
#include "core/model/channel_placement.h"
#include "core/model/channel_record.h"
#include "core/model/channel_url.h"
#include "core/model/json_value.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace orrisweave {

// The rows below point into the snapshot they were presented from instead of copying records,
// types and collections (a collection may have 10,000 rows). They stay valid while that snapshot
// lives: a presentation or resolver keeps it alive. Equality compares the pointed-to values.

// A value of a record that no display role uses, with its field's definition.
struct ChannelPresentedField {
    const ChannelField* field = nullptr;
    JSONValue value;

    friend bool operator==(const ChannelPresentedField& a, const ChannelPresentedField& b);
};

// A record with its object type's display roles applied.
struct ChannelRecordPresentation {
    const ChannelRecord* record = nullptr;
    const ChannelObjectType* objectType = nullptr;
    // Never empty: "Untitled " and the type's name when the title role gives nothing visible.
    QString title;
    std::optional<QString> subtitle;
    std::optional<ChannelURL> imageURL;
    std::optional<ChannelURL> primaryActionURL;
    // The declared fields, in the type's order, that no role names and that hold a non-null value.
    std::vector<ChannelPresentedField> remainingFields;

    // `record` shown through `objectType` (which must be the record's type).
    static ChannelRecordPresentation make(const ChannelRecord& record,
                                          const ChannelObjectType& objectType);

    friend bool operator==(const ChannelRecordPresentation& a, const ChannelRecordPresentation& b);
};

// One row of a presented collection, identified by its placement's id.
struct ChannelPlacementPresentation {
    ChannelPlacement placement;
    QString title;
    std::optional<QString> subtitle;
    std::optional<ChannelURL> imageURL;
    std::optional<ChannelURL> primaryActionURL;
    // The opened collection of a collection placement; null for the other kinds.
    const ChannelCollection* collection = nullptr;
    // Present for a record placement.
    std::optional<ChannelRecordPresentation> record;

    const QUuid& id() const { return placement.id(); }
    // The host of the action address; none without one.
    std::optional<QString> primaryActionHost() const;

    friend bool operator==(const ChannelPlacementPresentation& a,
                           const ChannelPlacementPresentation& b);
};

} // namespace orrisweave
