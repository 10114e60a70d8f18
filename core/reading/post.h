#pragma once

#include "core/model/channel_url.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// One post of a Publication view. Texts are as published.
struct ChannelPost {
    // The post's record id; also the last segment of its article address.
    QUuid id;
    QString title;
    std::optional<QString> summary;
    // The "date" value, not parsed; posts sort newest first by this text.
    QString date;
    // Absent when the "image" value is missing, not a string or not an address.
    std::optional<ChannelURL> imageURL;

    // Every member; texts under canonical equivalence, absent equal only to absent.
    friend bool operator==(const ChannelPost& a, const ChannelPost& b);
};

} // namespace orrisweave
