#pragma once

#include "core/model/channel_url.h"
#include "core/reading/event_schedule.h"

#include <QHashFunctions>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <cstddef>
#include <functional>
#include <optional>

namespace orrisweave {

// One event of an Events view, resolved from an Event record.
struct ChannelEvent {
    QUuid recordID;
    // The record's "title", untrimmed.
    QString name;
    ChannelEventSchedule schedule;
    // The zone named by "timeZone"; all-day days are read in it.
    QTimeZone timeZone;
    // The "timeZone" text as published.
    QString timeZoneID;
    bool canceled = false;
    std::optional<QString> description;
    std::optional<QString> location;
    // From "image"; absent when the text is no address.
    std::optional<ChannelURL> coverURL;
    std::optional<QString> eventType;
    // From "url"; absent when the text is no address.
    std::optional<ChannelURL> url;
    std::optional<QString> linkLabel;
    std::optional<QString> recap;

    // Every member in order; texts under canonical equivalence.
    friend bool operator==(const ChannelEvent& a, const ChannelEvent& b);
};

// One event as an Events view places it.
struct ChannelEventPlacement {
    // What the Events interface remembers its selection by.
    struct Identity {
        QUuid channelID;
        QUuid viewID;
        QUuid recordID;
        // The placement's id in the view's collection.
        QUuid placementID;

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    Identity id;
    ChannelEvent event;

    friend bool operator==(const ChannelEventPlacement&, const ChannelEventPlacement&) = default;
};

inline size_t qHash(const ChannelEventPlacement::Identity& identity, size_t seed = 0) noexcept {
    return qHashMulti(seed, identity.channelID, identity.viewID, identity.recordID,
                      identity.placementID);
}

} // namespace orrisweave

template <> struct std::hash<orrisweave::ChannelEventPlacement::Identity> {
    std::size_t
    operator()(const orrisweave::ChannelEventPlacement::Identity& identity) const noexcept {
        return orrisweave::qHash(identity);
    }
};
