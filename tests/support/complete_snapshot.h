/*
 * Assembles one large snapshot in layers: fixed ids, small make functions that fill in the routine
 * members, a field list and mostly a value list for each object type, and a final function that
 * joins them. The parts are tied together by ids and by field keys: views name collections,
 * collections place records, records name types, and values use the keys of their type. A test
 * takes a fresh snapshot, changes one member or calls setValue, and checks the outcome. Changing
 * an id or key here therefore means following it through the other layers.
 */
#pragma once

// A snapshot that the validator accepts and that uses every view kind and every field kind, built
// in code so that tests can break one rule at a time.

#include "core/model/channel_snapshot.h"
#include "core/model/contract_error.h"
#include "core/model/uuid_text.h"
#include "tests/support/channel_model_builders.h"
#include "tests/support/snapshot_fixtures.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <utility>
#include <vector>

namespace orrisweave::model_test {

using namespace Qt::StringLiterals;

using RecordValues = std::vector<std::pair<QString, JSONValue>>;

// Ids of the complete snapshot, by role.
namespace ids {
// The numbers are grouped: types from 10, records from 20, collections from 30 and views from 50.
// A record's number is its type's plus 10, so event 22 has type 12. Number 2 is taken by the
// publication in completeSnapshot.
inline const QUuid channel = uuid(1);
// Several constants share their name with a function outside this namespace, such as bookType and
// browseView, so uses need the ids:: prefix.
inline const QUuid bookType = uuid(10);
inline const QUuid fileType = uuid(11);
inline const QUuid eventType = uuid(12);
inline const QUuid postType = uuid(13);
inline const QUuid pinType = uuid(14);
inline const QUuid book = uuid(20);
inline const QUuid file = uuid(21);
inline const QUuid event = uuid(22);
inline const QUuid post = uuid(23);
inline const QUuid pin = uuid(24);
inline const QUuid shelf = uuid(30);     // Browse start
inline const QUuid favorites = uuid(31); // nested in the shelf; Bookmarks start
inline const QUuid files = uuid(32);
inline const QUuid calendar = uuid(33);
inline const QUuid journal = uuid(34);
inline const QUuid places = uuid(35);
inline const QUuid browseView = uuid(50);
inline const QUuid bookmarksView = uuid(51);
inline const QUuid downloadsView = uuid(52);
inline const QUuid eventsView = uuid(53);
inline const QUuid publicationView = uuid(54);
inline const QUuid mapView = uuid(55);
inline const QUuid searchView = uuid(56);
inline const QUuid contentPageView = uuid(57);
} // namespace ids

inline ChannelField makeField(const char16_t* key, ChannelFieldKind kind, bool required,
                              std::optional<JSONValue> configuration = std::nullopt) {
    ChannelField field;
    field.key = QString::fromUtf16(key);
    // The name differs from the key, as "inPrint" and "INPRINT", so a test that mixes up the two
    // shows it.
    field.name = field.key.toUpper();
    field.kind = kind;
    field.required = required;
    // Stays empty unless given; here the choice fields are the ones that pass a configuration,
    // their list of options.
    field.configuration = std::move(configuration);
    return field;
}

inline ChannelObjectType makeType(const QUuid& id, const char16_t* key,
                                  std::vector<ChannelField> fields,
                                  ChannelObjectTypeDisplay display) {
    ChannelObjectType type;
    type.id = id;
    type.key = QString::fromUtf16(key);
    type.name = type.key.toUpper();
    // makeRecord writes the same version 1 into each record, so the two must change together or
    // records would name a version that is not in the snapshot.
    type.version = 1;
    type.display = std::move(display);
    type.fields = std::move(fields);
    return type;
}

inline ChannelRecord makeRecord(const QUuid& id, const QUuid& typeID, RecordValues values) {
    ChannelRecord record;
    record.id = id;
    // data1 is the number given to uuid(), written here in decimal: uuid(20) gives "record-20"
    // although the id itself starts with 00000014. Slugs stay distinct as long as those numbers
    // do.
    record.slug = QStringLiteral("record-") + QString::number(id.data1);
    record.objectTypeID = typeID;
    record.objectTypeVersion = 1;
    record.values = ChannelRecordValues::fromMembers(std::move(values));
    return record;
}

inline ChannelCollection makeCollection(const QUuid& id, std::vector<ChannelPlacement> placements) {
    ChannelCollection collection;
    collection.id = id;
    collection.slug = QStringLiteral("collection-") + QString::number(id.data1);
    collection.name = QStringLiteral("Collection ") + QString::number(id.data1);
    collection.placements = std::move(placements);
    return collection;
}

inline ChannelView makeView(const QUuid& id, ChannelViewKind kind,
                            std::optional<QUuid> startCollectionID) {
    ChannelView view;
    view.id = id;
    // The view is named after its kind, which keeps the names in the snapshot distinct because
    // each kind is used once.
    view.name = rawText(kind);
    view.kind = kind;
    // Empty for a view that starts from no collection, as the search and content page views do.
    view.startCollectionID = startCollectionID;
    return view;
}

inline JSONValue str(const char16_t* text) {
    return JSONValue::string(QString::fromUtf16(text));
}
inline JSONValue num(const char16_t* text) {
    // Numbers are passed as text, so a value such as 9.5 or 48.85 is not rounded through a double
    // on the way in.
    return JSONValue::number(QString::fromUtf16(text));
}

// A placement id not used elsewhere in the snapshot: 1000 + n.
inline QUuid placementID(uint n) {
    // The snapshot uses n from 1 to 8, giving 1001 to 1008, well above the numbers in ids. A test
    // that adds a placement can go on from 9.
    return uuid(1000 + n);
}

inline ChannelObjectType bookType() {
    using K = ChannelFieldKind;
    // This is the type that brings in every field kind; the other types reuse some of them. Only
    // the title is required, so a test can drop any other value without breaking the rule on
    // required fields. The last list names field keys by position: title, text below it, image and
    // link.
    return makeType(
        ids::bookType, u"book",
        {
            makeField(u"title", K::text, true),
            makeField(u"blurb", K::longText, false),
            makeField(u"pages", K::integer, false),
            makeField(u"price", K::decimal, false),
            makeField(u"inPrint", K::boolean, false),
            makeField(u"released", K::date, false),
            makeField(u"updated", K::dateTime, false),
            makeField(u"link", K::url, false),
            makeField(u"cover", K::image, false),
            makeField(u"genre", K::choice, false, json(R"({"options":["novel","poetry"]})")),
        },
        {u"title"_s, u"blurb"_s, u"cover"_s, u"link"_s});
}

inline RecordValues bookValues() {
    // Gives a value for each field of bookType, so each kind has an example of its JSON form.
    // Dates, times, addresses and choices are all strings, and it is the field's kind that tells
    // them apart. The genre has to be one of the options listed in bookType.
    return {
        {u"title"_s, str(u"Dune")},
        {u"blurb"_s, str(u"Sand.")},
        {u"pages"_s, num(u"412")},
        {u"price"_s, num(u"9.5")},
        {u"inPrint"_s, JSONValue::boolean(true)},
        {u"released"_s, str(u"1965-08-01")},
        {u"updated"_s, str(u"2024-05-01T10:00:00Z")},
        {u"link"_s, str(u"https://example.com/dune")},
        {u"cover"_s, str(u"https://example.com/dune.jpg")},
        {u"genre"_s, str(u"novel")},
    };
}

inline ChannelObjectType fileType() {
    using K = ChannelFieldKind;
    // The keys are repeated in the downloadFields of the downloads view, so renaming one here
    // means renaming it there. The two empty display slots are those for text and image, which
    // this type has no fields for.
    return makeType(ids::fileType, u"file",
                    {
                        makeField(u"name", K::text, true),
                        makeField(u"href", K::url, true),
                        makeField(u"changed", K::dateTime, false),
                        makeField(u"format", K::text, false),
                    },
                    {u"name"_s, std::nullopt, std::nullopt, u"href"_s});
}

inline ChannelObjectType eventType() {
    using K = ChannelFieldKind;
    // The start and end exist both as times and as dates, and all four are optional, so a record
    // can carry one pair without the other. The flags allDay, hidden and canceled are required and
    // have to be written out even when false.
    return makeType(
        ids::eventType, u"event",
        {
            makeField(u"title", K::text, true),
            makeField(u"description", K::longText, false),
            makeField(u"allDay", K::boolean, true),
            makeField(u"startAt", K::dateTime, false),
            makeField(u"endAt", K::dateTime, false),
            makeField(u"startDate", K::date, false),
            makeField(u"endDate", K::date, false),
            makeField(u"timeZone", K::text, true),
            makeField(u"location", K::text, false),
            makeField(u"image", K::image, false),
            makeField(u"eventType", K::choice, false, json(R"({"options":["talk","walk"]})")),
            makeField(u"url", K::url, false),
            makeField(u"linkLabel", K::text, false),
            makeField(u"recap", K::longText, false),
            makeField(u"hidden", K::boolean, true),
            makeField(u"canceled", K::boolean, true),
        },
        {u"title"_s, u"description"_s, u"image"_s, u"url"_s});
}

inline RecordValues eventValues() {
    // A timed event: allDay is false, startAt and endAt are set and the two date fields are left
    // out. The times are in UTC, so 08:00 to 10:00 is 10:00 to 12:00 in the Paris time zone given.
    // To make it an all-day event, a test has to change the flag and swap the pairs.
    return {
        {u"title"_s, str(u"Spring walk")},
        {u"allDay"_s, JSONValue::boolean(false)},
        {u"startAt"_s, str(u"2024-05-01T08:00:00Z")},
        {u"endAt"_s, str(u"2024-05-01T10:00:00Z")},
        {u"timeZone"_s, str(u"Europe/Paris")},
        {u"eventType"_s, str(u"walk")},
        {u"hidden"_s, JSONValue::boolean(false)},
        {u"canceled"_s, JSONValue::boolean(false)},
    };
}

inline ChannelObjectType postType() {
    using K = ChannelFieldKind;
    // The last display slot is empty because a post has no address field to link to.
    return makeType(ids::postType, u"post",
                    {
                        makeField(u"title", K::text, true),
                        makeField(u"summary", K::longText, false),
                        makeField(u"date", K::date, true),
                        makeField(u"image", K::image, false),
                        makeField(u"body", K::longText, true),
                        makeField(u"published", K::boolean, true),
                    },
                    {u"title"_s, u"summary"_s, u"image"_s, std::nullopt});
}

inline RecordValues postValues() {
    // Exactly the required fields of postType, so removing any one of them breaks the record;
    // summary and image are left out.
    return {
        {u"title"_s, str(u"Spring issue")},
        {u"date"_s, str(u"2024-05-01")},
        {u"body"_s, str(u"<p>Hello</p>")},
        {u"published"_s, JSONValue::boolean(true)},
    };
}

inline ChannelObjectType pinType() {
    using K = ChannelFieldKind;
    // The key has a hyphen, unlike the names of the function and the id, so code that looks the
    // type up by key must use "map-pin".
    return makeType(ids::pinType, u"map-pin",
                    {
                        makeField(u"title", K::text, true),
                        makeField(u"subtitle", K::text, false),
                        makeField(u"description", K::longText, false),
                        makeField(u"latitude", K::decimal, true),
                        makeField(u"longitude", K::decimal, true),
                        makeField(u"color", K::text, true),
                        makeField(u"glyph", K::text, false),
                        makeField(u"glyphColor", K::text, true),
                        makeField(u"address", K::text, false),
                        makeField(u"placeId", K::text, false),
                    },
                    {u"title"_s, u"subtitle"_s, std::nullopt, std::nullopt});
}

inline RecordValues pinValues() {
    // Again just the required fields. The coordinates are the first two numbers of the map view's
    // region in completeSnapshot, so moving the pin alone takes it away from that point.
    return {
        {u"title"_s, str(u"Old oak")},      {u"latitude"_s, num(u"48.85")},
        {u"longitude"_s, num(u"2.35")},     {u"color"_s, str(u"#00AA00")},
        {u"glyphColor"_s, str(u"#FFFFFF")},
    };
}

// Schema version 9, every view kind, every field kind; the validator accepts it.
inline ChannelSnapshot completeSnapshot() {
    // Built anew on each call and returned by value, so what one test changes does not reach
    // another.
    ChannelSnapshot s;
    s.schemaVersion = 9;
    // The publication carries the same moment as updatedAt below, and createdAt lies before both.
    // A test that shifts one of the three should keep that order unless the order is what it
    // checks.
    s.publication = {uuid(2), Instant::fromSecondsSince1970(1'714'550'400)};
    s.channel.id = ids::channel;
    s.channel.slug = u"garden-club"_s;
    s.channel.name = u"Garden Club"_s;
    s.channel.ownerHandle = u"garden-club"_s;
    s.channel.createdAt = Instant::fromSecondsSince1970(1'700'000'000);
    s.channel.updatedAt = Instant::fromSecondsSince1970(1'714'550'400);

    s.objectTypes = {bookType(), fileType(), eventType(), postType(), pinType()};
    s.records = {
        makeRecord(ids::book, ids::bookType, bookValues()),
        makeRecord(ids::file, ids::fileType,
                   {{u"name"_s, str(u"Report.pdf")},
                    {u"href"_s, str(u"https://files.example.com/report.pdf")},
                    {u"changed"_s, str(u"2024-05-01T12:30:00Z")},
                    {u"format"_s, str(u"PDF")}}),
        makeRecord(ids::event, ids::eventType, eventValues()),
        makeRecord(ids::post, ids::postType, postValues()),
        makeRecord(ids::pin, ids::pinType, pinValues()),
    };
    // The shelf holds all three forms of placement: a record, a nested collection and an external
    // link. The book is placed twice, on the shelf and in the favorites, under placement ids 1001
    // and 1004, since the id belongs to the placement and not to the record.
    s.collections = {
        makeCollection(ids::shelf, {ChannelPlacement::record(placementID(1), ids::book),
                                    ChannelPlacement::collection(placementID(2), ids::favorites),
                                    ChannelPlacement(ChannelExternalPlacement{
                                        placementID(3), u"Publisher"_s, std::nullopt, std::nullopt,
                                        url(u"https://example.com/publisher"_s)})}),
        makeCollection(ids::favorites, {ChannelPlacement::record(placementID(4), ids::book)}),
        makeCollection(ids::files, {ChannelPlacement::record(placementID(5), ids::file)}),
        makeCollection(ids::calendar, {ChannelPlacement::record(placementID(6), ids::event)}),
        makeCollection(ids::journal, {ChannelPlacement::record(placementID(7), ids::post)}),
        makeCollection(ids::places, {ChannelPlacement::record(placementID(8), ids::pin)}),
    };

    ChannelView downloads = makeView(ids::downloadsView, ChannelViewKind::downloads, ids::files);
    // These are keys of fileType, the type of the one record in the files collection that this
    // view starts from.
    downloads.downloadFields =
        ChannelDownloadFields{u"name"_s, u"href"_s, u"changed"_s, u"format"_s};
    ChannelView events = makeView(ids::eventsView, ChannelViewKind::events, ids::calendar);
    // Default values, but present: the member is set even though nothing in it is changed, unlike
    // downloads, where each key is spelled out.
    events.eventFields = ChannelEventFields{};
    ChannelView map = makeView(ids::mapView, ChannelViewKind::map, ids::places);
    map.map = ChannelMapConfiguration{ChannelMapRegion{48.85, 2.35, 0.5, 0.5}};
    ChannelView search = makeView(ids::searchView, ChannelViewKind::search, std::nullopt);
    // The path contains the ids of the channel and of this view, so a test that changes either id
    // must rebuild it. The view's number 56 is 38 in hex, so the last part starts with 00000038.
    search.search = ChannelSearchConfiguration{u"/channels/"_s + lowerCaseUUIDText(ids::channel) +
                                               u"/search/"_s + lowerCaseUUIDText(ids::searchView)};
    ChannelView page = makeView(ids::contentPageView, ChannelViewKind::contentPage, std::nullopt);
    page.content = ChannelArticleResource{u"/pages/about.html"_s, u"text/html"_s};
    // The order is fixed, so tests can pick a view by index: 0 is browse, 2 downloads, 5 map and 7
    // the content page. A new view belongs at the end to keep those positions.
    s.views = {
        makeView(ids::browseView, ChannelViewKind::browse, ids::shelf),
        makeView(ids::bookmarksView, ChannelViewKind::bookmarks, ids::favorites),
        downloads,
        events,
        makeView(ids::publicationView, ChannelViewKind::publication, ids::journal),
        map,
        search,
        page,
    };
    return s;
}

using test_support::expectContractError;

// Sets, or with no value removes, one value of a record.
inline void setValue(ChannelRecord& record, const QString& key, std::optional<JSONValue> value) {
    // The members are copied to a new list without the key, and the value, if there is one, is
    // added last. Setting the title of the book passes on ten members with the title at the end;
    // removing it passes on nine. Removing a key that is absent changes nothing.
    std::vector<std::pair<QString, JSONValue>> members;
    for (const JSONMember& member : record.values.members()) {
        if (member.key() != key) {
            members.emplace_back(member.key(), member.value());
        }
    }
    if (value) {
        members.emplace_back(key, *value);
    }
    // Assigned only after the loop, which still reads the old members. Neither the key nor the
    // value is compared with the record's type, so a test can put in an unknown key or a value of
    // the wrong kind.
    record.values = ChannelRecordValues::fromMembers(std::move(members));
}

} // namespace orrisweave::model_test
