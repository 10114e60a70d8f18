/*
 * Checks the way from a channel snapshot to a map on screen. A view leads to its start collection,
 * each placement there to a record, and each record to a pin, once its object type has passed the
 * schema check. The pins then give a fitting region, and the reader state chooses between its own
 * camera and the region the presentation starts with. Most tests are tables that begin from one
 * good fixture and change a single thing, so a failing row points at one rule. Refusals are
 * matched by their exact message, which makes the order of the checks part of the contract.
 */
#include "core/reading/map_resolver.h"
#include "tests/support/snapshot_fixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace reading_test;

// The numbers keep kinds of id apart: 10 is the object type, 20 and 21 are records, 30 is the
// collection, 40 to 43 are placements and 50 is the view. The tests use 77, 98 and 99 for ids that
// match nothing, so a new fixture should not take them.
const QUuid channelID = uuid(1);
const QUuid pinTypeID = uuid(10);
const QUuid collectionID = uuid(30);
const QUuid viewID = uuid(50);

// Version 9 is also the version expected in the resolved pin. A record that asks for version 8
// must therefore fail to find this type.
ChannelObjectType pinType() {
    return mapPinSchema(pinTypeID, 9);
}

// Fills all ten fields, so that a test can take away or replace one value and know that the others
// are good. The colour mixes upper and lower case on purpose of the comparison with the expected
// pin, which holds the same spelling and so shows that case is kept.
Values pinValues() {
    return {
        {u"title"_s, text(u"Caf\u00E9 Lumi\u00E8re"_s)},
        {u"subtitle"_s, text(u"Coffee"_s)},
        {u"description"_s, text(u"Open early."_s)},
        {u"latitude"_s, number(u"48.8566"_s)},
        {u"longitude"_s, number(u"2.3522"_s)},
        {u"color"_s, text(u"#00ff7F"_s)},
        {u"glyph"_s, text(u"\u2605"_s)},
        {u"glyphColor"_s, text(u"#FFFFFF"_s)},
        {u"address"_s, text(u"1 Rue de Rivoli"_s)},
        {u"placeId"_s, text(u"place-17"_s)},
    };
}

// Mirrors the values above member by member and has to change along with them. The field placeId
// arrives in placeIdentifier, the one member whose name differs from its key. The pin's own id is
// that of the placement, while recordID is that of the record.
ChannelMapPin expectedPin() {
    ChannelMapPin pin;
    pin.id = uuid(40);
    pin.recordID = uuid(20);
    pin.objectTypeID = pinTypeID;
    pin.objectTypeVersion = 9;
    pin.title = u"Caf\u00E9 Lumi\u00E8re"_s;
    pin.subtitle = u"Coffee"_s;
    pin.description = u"Open early."_s;
    pin.address = u"1 Rue de Rivoli"_s;
    pin.placeIdentifier = u"place-17"_s;
    pin.latitude = 48.8566;
    pin.longitude = 2.3522;
    pin.color = u"#00ff7F"_s;
    pin.glyph = u"\u2605"_s;
    pin.glyphColor = u"#FFFFFF"_s;
    return pin;
}

// Skips collections and views: the record has id 20 and the placement id 40 is handed in directly.
// Both ids must match those in the expected pin.
ChannelMapPin resolve(const Values& values) {
    return ChannelMapResolver::resolvePin(record(uuid(20), pinType(), values), uuid(40));
}

// Only the coordinates differ from the expected pin, so pins made here share one id and one record
// id. A test that compares whole pins has to set those ids itself.
ChannelMapPin pinAt(double latitude, double longitude) {
    ChannelMapPin pin = expectedPin();
    pin.latitude = latitude;
    pin.longitude = longitude;
    return pin;
}

TEST(ChannelMapResolverTest, FieldKeysNameTheTenPinMembers) {
    const std::map<QString, QString>& keys = ChannelMapResolver::pinFieldKeys();
    ASSERT_EQ(keys.size(), 10u);
    EXPECT_EQ(keys.at(u"placeIdentifier"_s), u"placeId"_s);
    for (const auto& [member, key] : keys) {
        if (member != u"placeIdentifier"_s) {
            EXPECT_EQ(member, key);
        }
    }
    // The same address on a second call means that the map is one lasting object, not a copy built
    // for each caller.
    EXPECT_EQ(&keys, &ChannelMapResolver::pinFieldKeys());
}

TEST(ChannelMapResolverTest, FitsTheSmallestRegionAroundThePins) {
    // Longitudes lie on a circle, and the region leaves out the widest empty gap. For 0, 100 and
    // -160 the gaps are 100, 100 and 160, so the span is 360 - 160 = 200, centred on 100. With
    // three gaps of 120 the first one, from 0 to 120, is left out: the region runs from 120 to
    // 360, and its centre 240 is written as -120. A span of zero is raised to 0.01. The meridians
    // -180 and 180 are the same line, reported as 180.
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> pins;
        ChannelMapRegion expected;
    } cases[] = {
        {"no pins", {}, {0, 0, 150, 360}},
        {"one pin", {{10, -74.5}}, {10, -74.5, 0.01, 0.01}},
        {"across the date line", {{0, 170}, {0, -170}}, {0, 180, 0.01, 20}},
        {"east of Greenwich", {{0, 0}, {0, 90}}, {0, 45, 0.01, 90}},
        {"latitudes", {{-10, 5}, {30, 5}}, {10, 5, 40, 0.01}},
        {"around Greenwich", {{0, -10}, {0, 10}}, {0, 0, 0.01, 20}},
        {"more than half the world", {{0, 0}, {0, 100}, {0, -160}}, {0, 100, 0.01, 200}},
        {"equal gaps keep the first", {{0, 0}, {0, 120}, {0, 240 - 360}}, {0, -120, 0.01, 240}},
        {"both ends of the date line", {{0, -180}, {0, 180}}, {0, 180, 0.01, 0.01}},
        {"order does not matter", {{5, 90}, {-5, 0}, {1, 45}}, {0, 45, 10, 90}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<ChannelMapPin> pins;
        for (const auto& [latitude, longitude] : entry.pins) {
            pins.push_back(pinAt(latitude, longitude));
        }
        const ChannelMapRegion region = ChannelMapResolver::fittingRegion(pins);
        // The numbers come from floating-point arithmetic, so they are compared with the small
        // tolerance of EXPECT_DOUBLE_EQ and not as whole regions.
        EXPECT_DOUBLE_EQ(region.latitude, entry.expected.latitude);
        EXPECT_DOUBLE_EQ(region.longitude, entry.expected.longitude);
        EXPECT_DOUBLE_EQ(region.latitudeDelta, entry.expected.latitudeDelta);
        EXPECT_DOUBLE_EQ(region.longitudeDelta, entry.expected.longitudeDelta);
    }
}

TEST(ChannelMapResolverTest, AcceptsOnlyTheExactPinSchema) {
    const QString exact = u"Map requires the exact Map Pin schema and display roles"_s;
    // Returns a reference into the given type, so a case can alter the field in place. The key
    // must belong to one of the fields, because the search result is dereferenced directly.
    const auto fieldNamed = [](ChannelObjectType& type, const QString& key) -> ChannelField& {
        return *std::find_if(type.fields.begin(), type.fields.end(),
                             [&](const ChannelField& f) { return f.key == key; });
    };
    // A row without a message must be accepted. A wrong key, a wrong set of fields or a wrong
    // display role gives the general message, while a field with the right key but a wrong kind,
    // required flag or configuration is named in the message. The type's name, its version and the
    // order of its fields do not matter.
    const struct {
        const char* name;
        std::function<void(ChannelObjectType&)> change;
        std::optional<QString> message;
    } cases[] = {
        {"the schema", [](auto&) {}, std::nullopt},
        {"fields in another order", [](auto& t) { std::reverse(t.fields.begin(), t.fields.end()); },
         std::nullopt},
        {"another name and version",
         [](auto& t) {
             t.name = u"Pin"_s;
             t.version = 12;
         },
         std::nullopt},
        {"another key", [](auto& t) { t.key = u"Map-Pin"_s; }, exact},
        {"an eleventh field",
         [](auto& t) { t.fields.push_back(field(u"author"_s, ChannelFieldKind::text, false)); },
         exact},
        {"a missing field", [](auto& t) { t.fields.pop_back(); }, exact},
        {"placeIdentifier for placeId",
         [&](auto& t) { fieldNamed(t, u"placeId"_s).key = u"placeIdentifier"_s; }, exact},
        {"a field twice", [&](auto& t) { fieldNamed(t, u"subtitle"_s).key = u"title"_s; }, exact},
        {"an image role", [](auto& t) { t.display.imageField = u"title"_s; }, exact},
        {"a primary action role", [](auto& t) { t.display.primaryActionURLField = u"placeId"_s; },
         exact},
        {"no subtitle role", [](auto& t) { t.display.subtitleField.reset(); }, exact},
        {"another subtitle role", [](auto& t) { t.display.subtitleField = u"address"_s; }, exact},
        {"another title role", [](auto& t) { t.display.titleField = u"subtitle"_s; }, exact},
        {"glyph required", [&](auto& t) { fieldNamed(t, u"glyph"_s).required = true; },
         u"Incompatible Map Pin field glyph"_s},
        {"title optional", [&](auto& t) { fieldNamed(t, u"title"_s).required = false; },
         u"Incompatible Map Pin field title"_s},
        {"description of text",
         [&](auto& t) { fieldNamed(t, u"description"_s).kind = ChannelFieldKind::text; },
         u"Incompatible Map Pin field description"_s},
        {"latitude of integer",
         [&](auto& t) { fieldNamed(t, u"latitude"_s).kind = ChannelFieldKind::integer; },
         u"Incompatible Map Pin field latitude"_s},
        {"a configuration of null",
         [&](auto& t) { fieldNamed(t, u"address"_s).configuration = JSONValue::null(); },
         u"Incompatible Map Pin field address"_s},
        {"the first bad field in declared order",
         [&](auto& t) {
             // The later field is spoiled first, yet color is the one reported. The message
             // follows the declared order of the fields, not the order of these changes.
             fieldNamed(t, u"placeId"_s).required = true;
             fieldNamed(t, u"color"_s).required = false;
         },
         u"Incompatible Map Pin field color"_s},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each row alters its own fresh type, so no change carries over into the next row.
        ChannelObjectType type = pinType();
        entry.change(type);
        if (entry.message) {
            expectInvalidManifest([&] { ChannelMapResolver::checkMapPinSchema(type); },
                                  *entry.message);
        } else {
            EXPECT_NO_THROW(ChannelMapResolver::checkMapPinSchema(type));
        }
    }
}

TEST(ChannelMapResolverTest, ReadsAPinFromItsRecord) {
    EXPECT_EQ(resolve(pinValues()), expectedPin());

    // Starts each expected pin from the full one, so a row states just the members in which its
    // result differs.
    const auto pinWith = [](const std::function<void(ChannelMapPin&)>& change) {
        ChannelMapPin pin = expectedPin();
        change(pin);
        return pin;
    };
    const Values all = pinValues();
    // These rows sit on the accepted side of each limit: 200 code units for a title, 300 for a
    // subtitle, 20000 for a description, 1000 for an address and 500 for a place id. The subtitle
    // row reaches 300 as 298 letters plus a line break and a tab, which a subtitle may hold. An
    // empty glyph becomes no glyph, whereas an empty subtitle stays present as an empty string. A
    // number too small for a double, such as 1e-400, is read as 0.
    const struct {
        const char* name;
        Values values;
        ChannelMapPin expected;
    } cases[] = {
        {"only required values",
         {{u"title"_s, text(u"T"_s)},
          {u"latitude"_s, number(u"-90"_s)},
          {u"longitude"_s, number(u"180"_s)},
          {u"color"_s, text(u"#000000"_s)},
          {u"glyphColor"_s, text(u"#abcdef"_s)}},
         pinWith([](ChannelMapPin& p) {
             p.title = u"T"_s;
             // These five are the optional fields. Left out of the record, they must come back as
             // empty optionals and not as empty strings.
             p.subtitle = p.description = p.address = p.placeIdentifier = p.glyph = std::nullopt;
             p.latitude = -90;
             p.longitude = 180;
             p.color = u"#000000"_s;
             p.glyphColor = u"#abcdef"_s;
         })},
        {"200 code units of title", with(all, u"title"_s, text(QString(200, u't'))),
         pinWith([](ChannelMapPin& p) { p.title = QString(200, u't'); })},
        {"title kept untrimmed", with(all, u"title"_s, text(u" Caf\u00E9 "_s)),
         pinWith([](ChannelMapPin& p) { p.title = u" Caf\u00E9 "_s; })},
        {"empty glyph", with(all, u"glyph"_s, text(QString())),
         pinWith([](ChannelMapPin& p) { p.glyph.reset(); })},
        {"letter glyph", with(all, u"glyph"_s, text(u"P"_s)),
         pinWith([](ChannelMapPin& p) { p.glyph = u"P"_s; })},
        {"hot beverage", with(all, u"glyph"_s, text(u"\u2615"_s)),
         pinWith([](ChannelMapPin& p) { p.glyph = u"\u2615"_s; })},
        {"description of 20000", with(all, u"description"_s, text(QString(20000, u'd'))),
         pinWith([](ChannelMapPin& p) { p.description = QString(20000, u'd'); })},
        {"subtitle of 300 with a line break",
         with(all, u"subtitle"_s, text(QString(298, u's') + u"\n\t"_s)),
         pinWith([](ChannelMapPin& p) { p.subtitle = QString(298, u's') + u"\n\t"_s; })},
        {"address of 1000", with(all, u"address"_s, text(QString(1000, u'a'))),
         pinWith([](ChannelMapPin& p) { p.address = QString(1000, u'a'); })},
        {"place id of 500", with(all, u"placeId"_s, text(QString(500, u'p'))),
         pinWith([](ChannelMapPin& p) { p.placeIdentifier = QString(500, u'p'); })},
        {"empty subtitle", with(all, u"subtitle"_s, text(QString())),
         pinWith([](ChannelMapPin& p) { p.subtitle = QString(); })},
        {"latitude 90", with(all, u"latitude"_s, number(u"90"_s)),
         pinWith([](ChannelMapPin& p) { p.latitude = 90; })},
        {"exponent form", with(all, u"longitude"_s, number(u"-1.5E2"_s)),
         pinWith([](ChannelMapPin& p) { p.longitude = -150; })},
        {"negative zero", with(all, u"latitude"_s, number(u"-0"_s)),
         pinWith([](ChannelMapPin& p) { p.latitude = 0; })},
        {"too small for a double", with(all, u"latitude"_s, number(u"1e-400"_s)),
         pinWith([](ChannelMapPin& p) { p.latitude = 0; })},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(resolve(entry.values), entry.expected);
    }
}

TEST(ChannelMapResolverTest, RefusesBadPinValues) {
    // Stays unchanged through the table: each row takes its own altered copy, and two nested calls
    // give a row with two faults.
    const Values all = pinValues();
    // An absent required text is reported as missing, but an absent coordinate as invalid. A glyph
    // of three letters breaks the length limit and is invalid, while one of two letters passes the
    // length and is then unsupported. A glyph colour that is too long, such as #FFFFFF0 with 8
    // characters, is reported under glyphColor. One that fits the length but has a bad form, such
    // as #FFFFFG, is reported under color, as the main colour would be.
    const struct {
        const char* name;
        Values values;
        QString message;
    } cases[] = {
        {"no values", {}, u"Missing Map Pin title"_s},
        {"no title", with(all, u"title"_s, std::nullopt), u"Missing Map Pin title"_s},
        {"title of null", with(all, u"title"_s, JSONValue::null()), u"Invalid Map Pin title"_s},
        {"201 code units of title", with(all, u"title"_s, text(QString(201, u't'))),
         u"Invalid Map Pin title"_s},
        {"blank title", with(all, u"title"_s, text(u" \n "_s)), u"Invalid Map Pin title"_s},
        {"empty title", with(all, u"title"_s, text(QString())), u"Invalid Map Pin title"_s},
        {"title with a line break", with(all, u"title"_s, text(u"Caf\u00E9\nBar"_s)),
         u"Invalid Map Pin title"_s},
        {"title with a format character", with(all, u"title"_s, text(u"Caf\u00E9\u200B"_s)),
         u"Invalid Map Pin title"_s},
        {"no colour", with(all, u"color"_s, std::nullopt), u"Missing Map Pin color"_s},
        {"colour of a number", with(all, u"color"_s, number(u"255"_s)), u"Invalid Map Pin color"_s},
        {"colour without #", with(all, u"color"_s, text(u"00ff7f"_s)), u"Invalid Map Pin color"_s},
        {"colour of five digits", with(all, u"color"_s, text(u"#00ff7"_s)),
         u"Invalid Map Pin color"_s},
        {"colour with a g", with(all, u"color"_s, text(u"#00ff7g"_s)), u"Invalid Map Pin color"_s},
        {"colour of seven digits", with(all, u"color"_s, text(u"#00ff7f0"_s)),
         u"Invalid Map Pin color"_s},
        {"colour of eight characters", with(all, u"color"_s, text(u"#00ff7f00"_s)),
         u"Invalid Map Pin color"_s},
        {"no glyph colour", with(all, u"glyphColor"_s, std::nullopt),
         u"Missing Map Pin glyphColor"_s},
        {"glyph colour with a bad digit", with(all, u"glyphColor"_s, text(u"#FFFFFG"_s)),
         u"Invalid Map Pin color"_s},
        {"glyph colour of eight characters", with(all, u"glyphColor"_s, text(u"#FFFFFF0"_s)),
         u"Invalid Map Pin glyphColor"_s},
        {"glyph colour of four letters", with(all, u"glyphColor"_s, text(u"blue"_s)),
         u"Invalid Map Pin color"_s},
        {"glyph colour of null", with(all, u"glyphColor"_s, JSONValue::null()),
         u"Invalid Map Pin glyphColor"_s},
        // Both colours are read before either is judged by its form.
        {"bad colour, missing glyph colour",
         with(with(all, u"color"_s, text(u"red"_s)), u"glyphColor"_s, std::nullopt),
         u"Missing Map Pin glyphColor"_s},
        {"glyph Z", with(all, u"glyph"_s, text(u"Z"_s)), u"Unsupported Map Pin glyph"_s},
        {"glyph of two letters", with(all, u"glyph"_s, text(u"AB"_s)),
         u"Unsupported Map Pin glyph"_s},
        {"glyph of three letters", with(all, u"glyph"_s, text(u"ABC"_s)),
         u"Invalid Map Pin glyph"_s},
        {"glyph of null", with(all, u"glyph"_s, JSONValue::null()), u"Invalid Map Pin glyph"_s},
        {"subtitle of null", with(all, u"subtitle"_s, JSONValue::null()),
         u"Invalid Map Pin subtitle"_s},
        {"subtitle of 301", with(all, u"subtitle"_s, text(QString(301, u's'))),
         u"Invalid Map Pin subtitle"_s},
        {"description of 20001", with(all, u"description"_s, text(QString(20001, u'd'))),
         u"Invalid Map Pin description"_s},
        {"address of a number", with(all, u"address"_s, number(u"1"_s)),
         u"Invalid Map Pin address"_s},
        {"address of 1001", with(all, u"address"_s, text(QString(1001, u'a'))),
         u"Invalid Map Pin address"_s},
        {"place id of 501", with(all, u"placeId"_s, text(QString(501, u'p'))),
         u"Invalid Map Pin placeId"_s},
        {"latitude 90.0001", with(all, u"latitude"_s, number(u"90.0001"_s)),
         u"Invalid Map Pin latitude"_s},
        {"latitude -90.5", with(all, u"latitude"_s, number(u"-90.5"_s)),
         u"Invalid Map Pin latitude"_s},
        {"latitude of a string", with(all, u"latitude"_s, text(u"48.8"_s)),
         u"Invalid Map Pin latitude"_s},
        {"no latitude", with(all, u"latitude"_s, std::nullopt), u"Invalid Map Pin latitude"_s},
        {"unreadable latitude", with(all, u"latitude"_s, number(u"4x"_s)),
         u"Invalid Map Pin latitude"_s},
        {"infinite latitude", with(all, u"latitude"_s, number(u"1e400"_s)),
         u"Invalid Map Pin latitude"_s},
        {"no longitude", with(all, u"longitude"_s, std::nullopt), u"Invalid Map Pin longitude"_s},
        {"longitude 180.5", with(all, u"longitude"_s, number(u"180.5"_s)),
         u"Invalid Map Pin longitude"_s},
        {"longitude of true", with(all, u"longitude"_s, JSONValue::boolean(true)),
         u"Invalid Map Pin longitude"_s},
        // Texts are checked before coordinates, the latitude before the longitude.
        {"bad address and latitude",
         with(with(all, u"address"_s, JSONValue::null()), u"latitude"_s, std::nullopt),
         u"Invalid Map Pin address"_s},
        {"bad latitude and longitude",
         with(with(all, u"latitude"_s, std::nullopt), u"longitude"_s, std::nullopt),
         u"Invalid Map Pin latitude"_s},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        expectInvalidManifest([&] { resolve(entry.values); }, entry.message);
    }
}

// A snapshot that resolves without error, from which the later tests depart. It holds one view,
// one collection, two records and three placements, tied together by ids alone, so changing one id
// is enough to break a link.
ChannelSnapshot mapSnapshot() {
    ChannelSnapshot snapshot;
    snapshot.channel.id = channelID;
    snapshot.objectTypes = {pinType()};
    // The second record repeats the first except for its coordinates, 40 and -3, and its id. Its
    // pin can therefore be expected as a moved copy of the first.
    snapshot.records = {record(uuid(20), pinType(), pinValues()),
                        record(uuid(21), pinType(),
                               with(with(pinValues(), u"latitude"_s, number(u"40"_s)),
                                    u"longitude"_s, number(u"-3"_s)))};
    // Placements 40 and 42 point to the same record, which shows that pins are counted by
    // placement and not by record.
    snapshot.collections = {
        collection(collectionID, {
                                     ChannelPlacement::record(uuid(40), uuid(20)),
                                     ChannelPlacement::record(uuid(41), uuid(21)),
                                     ChannelPlacement::record(uuid(42), uuid(20)),
                                 })};
    ChannelView map = view(viewID, ChannelViewKind::map, collectionID);
    map.name = u"Places"_s;
    // The settings must be present even when they hold no opening view. An empty optional here
    // would make the view be refused.
    map.map = ChannelMapConfiguration{};
    snapshot.views = {map};
    return snapshot;
}

// Resolves the first view, so the snapshot must hold at least one.
ChannelMapPresentation present(const ChannelSnapshot& snapshot) {
    return ChannelMapResolver::resolvePresentation(snapshot, snapshot.views.front());
}

// Pins follow the order of the placements. The first and third come from record 20 and differ only
// in their id, 40 against 42, so a selection can tell them apart.
TEST(ChannelMapResolverTest, PresentsOnePinPerPlacement) {
    ChannelMapPin second = pinAt(40, -3);
    second.id = uuid(41);
    second.recordID = uuid(21);
    ChannelMapPin third = expectedPin();
    third.id = uuid(42);
    const ChannelMapPresentation expected{
        channelID, viewID, u"Places"_s, {expectedPin(), second, third}, std::nullopt};
    const ChannelMapPresentation presentation = present(mapSnapshot());
    EXPECT_EQ(presentation, expected);
    // Without an opening view the map starts on the region fitted around its pins.
    EXPECT_EQ(presentation.initialRegion(), ChannelMapResolver::fittingRegion(presentation.pins));

    ChannelSnapshot opening = mapSnapshot();
    const ChannelMapRegion region{50, 10, 5, 8};
    // An opening view in the settings takes precedence over the fitted region, even though these
    // pins would fit elsewhere.
    opening.views.front().map->openingView = region;
    EXPECT_EQ(present(opening).openingView, region);
    EXPECT_EQ(present(opening).initialRegion(), region);

    ChannelSnapshot empty = mapSnapshot();
    // A collection without placements is still a valid map. It gives no pins, and the map starts
    // on the world region.
    empty.collections.front().placements.clear();
    EXPECT_TRUE(present(empty).pins.empty());
    EXPECT_EQ(present(empty).initialRegion(), ChannelMapRegion::world());
}

TEST(ChannelMapResolverTest, RefusesMapViewsThatDoNotResolve) {
    const QString settings = u"Map requires settings and an existing collection"_s;
    const QString placements = u"Maps allow only resolved Map Pin record placements"_s;
    // Faults of the view or its collection give the settings message, and a placement that does
    // not lead to a record with a known type gives the placements message. Once both are found,
    // errors from the schema check or from reading the pin come through with their own text. One
    // bad placement or pin is enough to refuse the whole presentation, even when the ones before
    // it are good.
    const struct {
        const char* name;
        std::function<void(ChannelSnapshot&)> change;
        QString message;
    } cases[] = {
        {"another kind", [](auto& s) { s.views.front().kind = ChannelViewKind::browse; }, settings},
        {"no settings", [](auto& s) { s.views.front().map.reset(); }, settings},
        {"no start collection", [](auto& s) { s.views.front().startCollectionID.reset(); },
         settings},
        {"unknown collection", [](auto& s) { s.views.front().startCollectionID = uuid(99); },
         settings},
        {"collection placement",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelPlacement::collection(uuid(43), collectionID));
         },
         placements},
        {"external link",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelExternalPlacement{uuid(43), u"Elsewhere"_s, std::nullopt, std::nullopt,
                                          *ChannelURL::parse(u"https://example.com/"_s)});
         },
         placements},
        {"unknown record",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelPlacement::record(uuid(43), uuid(98)));
         },
         placements},
        {"unknown type version", [](auto& s) { s.records.back().objectTypeVersion = 8; },
         placements},
        {"a record of another schema", [](auto& s) { s.objectTypes.front().key = u"place"_s; },
         u"Map requires the exact Map Pin schema and display roles"_s},
        {"a bad pin",
         [](auto& s) {
             // Only the last record gets the unsupported glyph, so the first placement still
             // resolves before the error is met.
             s.records.back().values =
                 ChannelRecordValues::fromMembers(with(pinValues(), u"glyph"_s, text(u"Q"_s)));
         },
         u"Unsupported Map Pin glyph"_s},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelSnapshot snapshot = mapSnapshot();
        entry.change(snapshot);
        expectInvalidManifest([&] { present(snapshot); }, entry.message);
    }
}

TEST(ChannelMapReaderStateTest, KeepsTheSelectionOnlyWhileItsPinExists) {
    const ChannelMapPresentation presentation = present(mapSnapshot());
    const ChannelMapRegion camera{1, 2, 3, 4};
    // The presentation has pins 40, 41 and 42. Selecting 41 therefore survives, while 77 is
    // dropped and the detail flag is cleared with it. Id 20 belongs to a record, not to a pin, and
    // is dropped too. Where nothing was selected, the flag stays as it was. The camera and the
    // last number are kept in each row.
    const struct {
        const char* name;
        ChannelMapReaderState state;
        ChannelMapReaderState expected;
    } cases[] = {
        {"initial state", {}, {}},
        {"pin still there", {camera, uuid(41), true, 120}, {camera, uuid(41), true, 120}},
        {"pin removed", {camera, uuid(77), true, 120}, {camera, std::nullopt, false, 120}},
        {"record id is not a pin id",
         {std::nullopt, uuid(20), true, 5},
         {std::nullopt, std::nullopt, false, 5}},
        {"no selection keeps the detail flag",
         {camera, std::nullopt, true, 0},
         {camera, std::nullopt, true, 0}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelMapReaderState state = entry.state;
        // Changes the state in place, so the row's own state is copied first.
        state.reconciled(presentation);
        EXPECT_EQ(state, entry.expected);
    }
}

TEST(ChannelMapReaderStateTest, ShowsAValidCameraElseTheInitialRegion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two presentations with the same pins: one falls back to the fitted region, the other to its
    // opening view. Each camera is tried against both.
    ChannelMapPresentation fitted = present(mapSnapshot());
    ChannelMapPresentation opening = fitted;
    opening.openingView = ChannelMapRegion{50, 10, 5, 8};
    // The flag says whether the camera itself should be shown. The bounds are those of region
    // validity, with the edges included: 90, -180, 180 and 360 pass together, while a delta of 0
    // or 180.5 for the latitude sends the reader back to the initial region.
    const struct {
        const char* name;
        std::optional<ChannelMapRegion> camera;
        bool cameraShown;
    } cases[] = {
        {"no camera", std::nullopt, false},
        {"valid camera", ChannelMapRegion{10, 20, 1, 1}, true},
        {"edges of validity", ChannelMapRegion{90, -180, 180, 360}, true},
        {"zero latitude delta", ChannelMapRegion{10, 20, 0, 1}, false},
        {"negative longitude delta", ChannelMapRegion{10, 20, 1, -1}, false},
        {"longitude 180.5", ChannelMapRegion{10, 180.5, 1, 1}, false},
        {"latitude delta over 180", ChannelMapRegion{10, 20, 180.5, 1}, false},
        {"not finite", ChannelMapRegion{nan, 20, 1, 1}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelMapReaderState state;
        state.camera = entry.camera;
        for (const ChannelMapPresentation* presentation : {&fitted, &opening}) {
            // For a refused camera the expected value is the initial region. The row with NaN thus
            // never compares NaN with itself, which would be unequal even if the result were
            // right.
            const ChannelMapRegion expected =
                entry.cameraShown ? *entry.camera : presentation->initialRegion();
            EXPECT_EQ(state.region(*presentation), expected);
        }
    }
    // Names the two fallbacks directly, because the loop takes its expected value from
    // initialRegion and would not notice if that function chose the wrong one.
    EXPECT_EQ(ChannelMapReaderState{}.region(opening), *opening.openingView);
    EXPECT_EQ(ChannelMapReaderState{}.region(fitted),
              ChannelMapResolver::fittingRegion(fitted.pins));
}

} // namespace
} // namespace orrisweave
