#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"
#include "core/reading/navigation_location.h"

#include <QString>
#include <QUuid>

namespace orrisweave {

// One followed Channel as the application lists it: the membership's id, the installed copy's
// name (else the membership's display name) and the install address.
struct Channel {
    QUuid id;
    QString name;
    ChannelURL url;

    friend bool operator==(const Channel&, const Channel&) = default;
};

// What the sidebar has selected: a Channel (its Home page shows), one of its views, the welcome
// page or the public Channel directory.
class ChannelSidebarSelection {
public:
    enum class Kind { channel, view, welcome, directory };

    static ChannelSidebarSelection channel(const QUuid& channelID) {
        return {Kind::channel, channelID, {}};
    }
    static ChannelSidebarSelection view(const QUuid& channelID, const QUuid& viewID) {
        return {Kind::view, channelID, viewID};
    }
    static ChannelSidebarSelection welcome() { return {Kind::welcome, {}, {}}; }
    static ChannelSidebarSelection directory() { return {Kind::directory, {}, {}}; }

    Kind kind() const { return kind_; }
    // The Channel of a `channel` or `view` selection; null otherwise.
    const QUuid& channelID() const { return channelID_; }
    // The view of a `view` selection; null otherwise.
    const QUuid& viewID() const { return viewID_; }

    friend bool operator==(const ChannelSidebarSelection&,
                           const ChannelSidebarSelection&) = default;

private:
    ChannelSidebarSelection(Kind kind, QUuid channelID, QUuid viewID)
        : kind_(kind), channelID_(channelID), viewID_(viewID) {}

    Kind kind_;
    QUuid channelID_;
    QUuid viewID_;
};

// What the content area reads: the displayed snapshot of the shown Channel and the saved
// location, which always names one of the snapshot's views.
struct ChannelReadingContext {
    ChannelSnapshotPtr snapshot;
    ChannelNavigationLocation location;

    // Equal snapshots (by value) and equal locations.
    friend bool operator==(const ChannelReadingContext& a, const ChannelReadingContext& b) {
        const bool sameSnapshot =
            a.snapshot == b.snapshot || (a.snapshot && b.snapshot && *a.snapshot == *b.snapshot);
        return sameSnapshot && a.location == b.location;
    }
};

// The key of one Search view's session.
struct ChannelSearchIdentity {
    QUuid channelID;
    QUuid viewID;

    friend bool operator==(const ChannelSearchIdentity&, const ChannelSearchIdentity&) = default;
    friend bool operator<(const ChannelSearchIdentity& a, const ChannelSearchIdentity& b) {
        if (a.channelID != b.channelID) {
            return a.channelID < b.channelID;
        }
        return a.viewID < b.viewID;
    }
};

// One Channel that a refresh of all Channels could not refresh: its id and the line shown for
// it, "<listed name>: <error description>".
struct ChannelRefreshFailure {
    QUuid channelID;
    QString line;

    friend bool operator==(const ChannelRefreshFailure&, const ChannelRefreshFailure&) = default;
};

} // namespace orrisweave
