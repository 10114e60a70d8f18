#pragma once

#include "core/model/channel_url.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace orrisweave {

// That the user follows a Channel (or, as a removal marker, no longer does); the unit that is
// kept in step across the user's computers. A higher version wins a merge.
struct ChannelMembership {
    // The Channel's id.
    QUuid id;
    ChannelURL installURL;
    // The name shown while no content is installed.
    QString displayName;
    bool isRemoved = false;
    qint64 version = 0;
    // The change that produced this version.
    QUuid mutationID;

    friend bool operator==(const ChannelMembership&, const ChannelMembership&) = default;
};

} // namespace orrisweave
