/*
 * Turns small integers into ids so that the parts of a snapshot can refer to each other by
 * readable numbers. Each builder fills one model value with fixed content and takes as parameters
 * just the ids, versions or children that differ between uses. The snapshot at the end combines
 * them, and its references hold because the same number is passed where a part is defined and
 * where it is used.
 */
#pragma once

// Builders for the model tests: readable ids, addresses and one fully populated value of each type.

#include "core/model/channel_snapshot.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace orrisweave::model_test {

// uuid(7) is 00000007-0000-4000-8000-00000000000A: upper-case hex digits show in encoded forms.
inline QUuid uuid(uint n) {
    // n fills the first group and is printed in hex, so uuid(10) starts with 0000000a. The 0x4000
    // and 0x80 give the id the version 4 and variant bits of a random UUID.
    return QUuid(n, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0A);
}

inline ChannelURL url(const QString& text) {
    // The result is dereferenced unchecked, so the text must be an address that parse accepts.
    return *ChannelURL::parse(text);
}

inline JSONValue json(const char* text) {
    return checkJSONDocument(QByteArray(text), 64);
}

inline ChannelView browseView(uint id, uint startCollection) {
    ChannelView view;
    view.id = uuid(id);
    view.name = QStringLiteral("Browse");
    view.kind = ChannelViewKind::browse;
    view.startCollectionID = uuid(startCollection);
    return view;
}

inline ChannelObjectType objectType(uint id, std::int64_t version) {
    ChannelObjectType type;
    type.id = uuid(id);
    type.key = QStringLiteral("book");
    type.name = QStringLiteral("Book");
    type.version = version;
    // These two name the keys of the fields built below; a renamed key has to change in both
    // places.
    type.display.titleField = QStringLiteral("title");
    type.display.imageField = QStringLiteral("cover");
    ChannelField title;
    title.key = QStringLiteral("title");
    title.name = QStringLiteral("Title");
    title.kind = ChannelFieldKind::text;
    title.required = true;
    ChannelField cover;
    cover.key = QStringLiteral("cover");
    cover.name = QStringLiteral("Cover");
    cover.kind = ChannelFieldKind::image;
    cover.configuration = json(R"({"maxWidth":640})");
    type.fields = {title, cover};
    return type;
}

inline ChannelRecord record(uint id, uint objectTypeID) {
    ChannelRecord record;
    record.id = uuid(id);
    record.slug = QStringLiteral("record");
    record.objectTypeID = uuid(objectTypeID);
    // Fixed at 1, so in the snapshot record 40 belongs to version 1 of type 20 although version 2
    // is listed as well.
    record.objectTypeVersion = 1;
    record.values = ChannelRecordValues(json(R"({"title":"Dune","pages":412})"));
    return record;
}

inline ChannelCollection collection(uint id, std::vector<ChannelPlacement> placements) {
    ChannelCollection collection;
    collection.id = uuid(id);
    collection.slug = QStringLiteral("shelf");
    collection.name = QStringLiteral("Shelf");
    collection.placements = std::move(placements);
    return collection;
}

inline ChannelExternalPlacement externalLink(uint id) {
    return ChannelExternalPlacement{uuid(id), QStringLiteral("Publisher"), std::nullopt,
                                    std::nullopt, url(QStringLiteral("https://example.com/a"))};
}

// A small snapshot; equal every time it is built.
inline ChannelSnapshot snapshot() {
    ChannelSnapshot result;
    result.schemaVersion = 8;
    result.publication = {uuid(1), Instant::fromSecondsSince1970(1'700'000'000)};
    result.channel.id = uuid(2);
    result.channel.slug = QStringLiteral("library");
    result.channel.name = QStringLiteral("Library");
    result.channel.iconURL = url(QStringLiteral("https://example.com/icon.png"));
    result.views = {browseView(10, 30), browseView(11, 31)};
    // browseView names both views "Browse"; this tells them apart.
    result.views[1].name = QStringLiteral("Second");
    result.objectTypes = {objectType(20, 1), objectType(20, 2)};
    result.records = {record(40, 20)};
    // Collection 31 is reached twice, as the start of view 11 and nested in collection 30.
    result.collections = {
        collection(30, {ChannelPlacement::collection(uuid(50), uuid(31)),
                        ChannelPlacement::record(uuid(51), uuid(40))}),
        collection(31, {ChannelPlacement(externalLink(52))}),
    };
    return result;
}

} // namespace orrisweave::model_test
