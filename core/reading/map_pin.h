#pragma once

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace orrisweave {

// One pin of a Map view, read from a Map Pin record. Texts are as published.
struct ChannelMapPin {
    // The placement that shows the record, so one record placed twice gives two pins.
    QUuid id;
    QUuid recordID;
    QUuid objectTypeID;
    std::int64_t objectTypeVersion = 0;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> description;
    std::optional<QString> address;
    // The record's "placeId".
    std::optional<QString> placeIdentifier;
    double latitude = 0;
    double longitude = 0;
    // "#" and six hexadecimal digits, letter case as published.
    QString color;
    // One of the allowed glyphs; absent for none.
    std::optional<QString> glyph;
    QString glyphColor;

    // Every member; texts under canonical equivalence, absent equal only to absent.
    friend bool operator==(const ChannelMapPin& a, const ChannelMapPin& b);
};

} // namespace orrisweave
