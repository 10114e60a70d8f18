/*
 * Checks the path from raw record values to events, and from a snapshot's view to placements and
 * agenda rows. The tests start from a small valid record, schema or snapshot, change one thing,
 * and compare either the resolved result or the exact error text. Cases with two faults at once
 * fix which check runs first, because the message shows who refused. Binding tests then join view,
 * collection, records and object types. The last test holds the lazily read snapshot agenda
 * against the fully resolved one, row by row and selection by selection.
 */
#include "core/reading/event_agenda.h"
#include "core/reading/event_resolver.h"
#include "core/reading/snapshot_agenda.h"
#include "tests/support/event_builders.h"
#include "tests/support/snapshot_fixtures.h"

#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace reading_test;
using testing::at;
using testing::day;
using testing::instant;
using testing::zone;

const QUuid channelID = uuid(1);
const QUuid eventTypeID = uuid(10);
const QUuid otherTypeID = uuid(11);
const QUuid firstRecordID = uuid(20);
const QUuid secondRecordID = uuid(21);
const QUuid collectionID = uuid(30);
const QUuid nestedCollectionID = uuid(31);
const QUuid viewID = uuid(50);

QString repeated(qsizetype count) {
    return QString(count, u'x');
}

JSONValue flag(bool value) {
    return JSONValue::boolean(value);
}

// Builds the configuration of a choice field: an object whose options member is the given array.
// The values are not limited to strings, so that bad options can be built as well.
JSONValue options(std::initializer_list<JSONValue> values) {
    return JSONValue::object({{u"options"_s, JSONValue::array(values)}});
}

// Returns a new schema on each call, so a test may change its own copy without touching the
// others.
ChannelObjectType eventType() {
    return eventSchema(eventTypeID, 2);
}

// The smallest timed record that resolves: the five required keys and a start, with no end and no
// optional text. Tests derive their records from it, where std::nullopt takes a key out and
// JSONValue::null() keeps the key with a null value. The two lead to different errors.
Values timedValues() {
    return {
        {u"title"_s, text(u"Launch"_s)},
        {u"allDay"_s, flag(false)},
        {u"canceled"_s, flag(false)},
        {u"hidden"_s, flag(false)},
        {u"timeZone"_s, text(u"Europe/Paris"_s)},
        {u"startAt"_s, text(u"2024-06-01T07:00:00Z"_s)},
    };
}

// The all-day counterpart, with a date-only start and neither startAt nor endAt, whose mere
// presence would be refused. Its zone is behind UTC, so 1 June here lasts until 04:00 UTC on 2
// June.
Values allDayValues() {
    return {
        {u"title"_s, text(u"Fair"_s)},
        {u"allDay"_s, flag(true)},
        {u"canceled"_s, flag(false)},
        {u"hidden"_s, flag(false)},
        {u"timeZone"_s, text(u"America/New_York"_s)},
        {u"startDate"_s, text(u"2024-06-01"_s)},
    };
}

ChannelEvent resolve(Values values) {
    return ChannelEventResolver::resolveEvent(
        record(firstRecordID, eventType(), std::move(values)));
}

// The error for a value that is present but not a string, null included, or that is too long. A
// missing key does not lead to it, and a missing required key is reported by the message of its
// own check.
QString boundedMessage(const QString& key) {
    return u"Event '"_s + key + u"' must be a bounded string or omitted"_s;
}

// These texts are compared in full, so a change of wording in the resolver has to be repeated
// here. Several faults share one text, which means a case shows the stage that refused, not the
// exact cause.
const QString nameMessage =
    u"Event requires a name, explicit flags, public visibility and a named time zone"_s;
const QString allDayMessage = u"All-day Events require literal dates and forbid instants"_s;
// Covers an end date that is no calendar day as well as one before the start.
const QString endDateMessage = u"Invalid inclusive Event end date"_s;
const QString timedMessage =
    u"Timed Events require canonical UTC instants and forbid date-only values"_s;
// Also the answer to an endAt that does not parse, for example one with an offset, and not just to
// one that is too early.
const QString endAtMessage = u"Event end must be strictly after start"_s;
const QString schemaMessage =
    u"Event schema must retain the v6 keys, kinds, required settings and display roles"_s;
const QString optionsMessage = u"Event types require schema-declared choice options"_s;
const QString bindingsMessage = u"Events requires explicit bindings and a collection"_s;
const QString placementsMessage = u"Events must be flat record placements of Event schemas"_s;

TEST(ChannelEventResolverTest, TablesHoldTheContract) {
    const std::map<QString, QString>& bindings = ChannelEventResolver::v6EventBindings();
    EXPECT_EQ(bindings.size(), 15u);
    EXPECT_EQ(bindings.at(u"name"_s), u"title"_s);
    EXPECT_EQ(bindings.at(u"coverImage"_s), u"image"_s);
    for (const auto& [key, fieldKey] : bindings) {
        // Two keys differ from the field they read, name from title and coverImage from image. The
        // rest map to themselves.
        if (key != u"name" && key != u"coverImage") {
            EXPECT_EQ(fieldKey, key);
        }
    }
    // Comparing addresses shows that the accessor hands out one shared map and does not build a
    // new one for each call.
    EXPECT_EQ(&bindings, &ChannelEventResolver::v6EventBindings());
    EXPECT_EQ(ChannelEventResolver::eventSchemaKinds().size(), 16u);
    // The order of the keys is part of the comparison. The extra parentheses keep the commas in
    // the braces from being taken as macro arguments.
    EXPECT_EQ(
        ChannelEventResolver::eventRequiredKeys(),
        (std::vector<QString>{u"title"_s, u"allDay"_s, u"timeZone"_s, u"hidden"_s, u"canceled"_s}));
}

TEST(ChannelEventResolverTest, ResolvesEveryValueOfATimedEvent) {
    Values values = timedValues();
    // The spaces around the title have to survive: blankness is checked, but the stored name is
    // not trimmed.
    values = with(values, u"title"_s, text(u"  Launch  "_s));
    values = with(values, u"canceled"_s, flag(true));
    values = with(values, u"endAt"_s, text(u"2024-06-01T09:30:00.5Z"_s));
    values = with(values, u"description"_s, text(u"About"_s));
    values = with(values, u"location"_s, text(u"Hall"_s));
    values = with(values, u"image"_s, text(u"https://example.com/cover.png"_s));
    values = with(values, u"eventType"_s, text(u"talk"_s));
    values = with(values, u"url"_s, text(u"https://example.com/launch"_s));
    values = with(values, u"linkLabel"_s, text(u"Tickets"_s));
    values = with(values, u"recap"_s, text(u"Went well"_s));
    values = with(values, u"extra"_s, number(u"7"_s)); // fields outside the contract are ignored
    const ChannelEvent event = resolve(values);

    // The members are given by position, and the cover address comes from the image field. Most of
    // the optional ones are texts, so the distinct values show when two of them are swapped.
    const ChannelEvent expected{
        firstRecordID,
        u"  Launch  "_s,
        ChannelEventSchedule::timed(instant(u"2024-06-01T07:00:00Z"),
                                    instant(u"2024-06-01T09:30:00.5Z")),
        zone(u"Europe/Paris"),
        u"Europe/Paris"_s,
        true,
        u"About"_s,
        u"Hall"_s,
        ChannelURL::parse(u"https://example.com/cover.png"_s),
        u"talk"_s,
        ChannelURL::parse(u"https://example.com/launch"_s),
        u"Tickets"_s,
        u"Went well"_s,
    };
    EXPECT_EQ(event, expected);
    // The fraction .5 must arrive as 500000000 nanoseconds.
    EXPECT_EQ(event.schedule.timedValue()->end->nanoseconds(), 500000000);
}

TEST(ChannelEventResolverTest, ResolvesAllDayEventsAndLeavesOptionalValuesAbsent) {
    const ChannelEvent single = resolve(allDayValues());
    EXPECT_EQ(single.schedule, ChannelEventSchedule::allDay(day(u"2024-06-01")));
    EXPECT_EQ(single.timeZoneID, u"America/New_York"_s);
    EXPECT_FALSE(single.canceled);
    // A single set value among the seven makes the whole expression true, so this one check covers
    // them all.
    EXPECT_FALSE(single.description || single.location || single.coverURL || single.eventType ||
                 single.url || single.linkLabel || single.recap);

    // The end date is inclusive, so an end on the start day is a valid range of one day. Timed
    // events differ here: their end must lie after the start.
    const ChannelEvent sameDay = resolve(with(allDayValues(), u"endDate"_s, text(u"2024-06-01"_s)));
    EXPECT_EQ(sameDay.schedule,
              ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-01")));
}

// Text that does not parse as an address is dropped and the event still resolves, even for an
// empty string. This holds for text of the right kind and length; a number, an overlong text or a
// url with a line feed is still an error.
TEST(ChannelEventResolverTest, AddressesThatDoNotParseAreAbsentNotErrors) {
    Values values = with(timedValues(), u"url"_s, text(u"not an address"_s));
    values = with(values, u"image"_s, text(u""_s));
    const ChannelEvent event = resolve(values);
    EXPECT_FALSE(event.url.has_value());
    EXPECT_FALSE(event.coverURL.has_value());
    // Relative references are addresses too; the interface decides what to do with them.
    EXPECT_TRUE(resolve(with(timedValues(), u"url"_s, text(u"/events/1"_s))).url.has_value());
}

TEST(ChannelEventResolverTest, AcceptsTextsUpToTheirLimits) {
    struct Case {
        const char16_t* key;
        qsizetype limit;
    };
    // A run of x is enough for url too, since text that does not parse as an address would not be
    // refused either. What counts here is the length.
    const Case cases[] = {
        {u"title", 200},     {u"description", 20000}, {u"location", 500}, {u"eventType", 200},
        {u"linkLabel", 200}, {u"recap", 20000},       {u"url", 2048},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromUtf16(c.key);
        EXPECT_NO_THROW(resolve(with(timedValues(), key, text(repeated(c.limit)))))
            << key.toStdString();
        // One unit over the limit has to fail, for example 201 for a title, so the limit itself is
        // the last accepted length.
        expectInvalidManifest(
            [&] { resolve(with(timedValues(), key, text(repeated(c.limit + 1)))); },
            boundedMessage(key));
    }
    // Limits count UTF-16 code units: 100 characters outside the BMP are 200 units.
    QString wide;
    // Each of these characters takes a surrogate pair, so a hundred of them fill the 200 units of
    // a title exactly, and one more x makes 201. Counting characters would give 101 and accept it.
    for (int i = 0; i < 100; ++i) {
        wide += u"\U0001F389"_s;
    }
    EXPECT_NO_THROW(resolve(with(timedValues(), u"title"_s, text(wide))));
    expectInvalidManifest([&] { resolve(with(timedValues(), u"title"_s, text(wide + u"x"_s))); },
                          boundedMessage(u"title"_s));
}

struct RefusedRecord {
    const char* what;
    // A function and not a ready set of values, so the record is put together when its case runs.
    std::function<Values()> values;
    QString message;
};

// Resolves each record and expects the given message in full. The trace adds the name of the case,
// without which a failure in this shared loop would not show which record caused it.
void expectRefused(const std::vector<RefusedRecord>& cases) {
    for (const RefusedRecord& c : cases) {
        SCOPED_TRACE(c.what);
        expectInvalidManifest([&] { resolve(c.values()); }, c.message);
    }
}

TEST(ChannelEventResolverTest, RefusesRecordsWithoutNameFlagsVisibilityOrZone) {
    const auto timed = [](const QString& key, std::optional<JSONValue> value) {
        // Captures by value because the function is called long after this helper has returned. A
        // captured reference to key would by then point to a temporary that is gone.
        return [=] { return with(timedValues(), key, value); };
    };
    // A title or zone of the wrong kind gets the bounded-string message, but a flag of the wrong
    // kind gets the general one, just like a missing flag. The strings false and the number 0 are
    // not converted to flags. Inside a title, tabs, line feeds and invisible format characters
    // such as U+200E are refused, not just blank text.
    expectRefused({
        {"no title", timed(u"title"_s, std::nullopt), nameMessage},
        {"blank title", timed(u"title"_s, text(u"   "_s)), nameMessage},
        {"empty title", timed(u"title"_s, text(u""_s)), nameMessage},
        {"tab in title", timed(u"title"_s, text(u"Launch\tday"_s)), nameMessage},
        {"line feed in title", timed(u"title"_s, text(u"Launch\nday"_s)), nameMessage},
        {"format character in title", timed(u"title"_s, text(u"Launch\u200Eday"_s)), nameMessage},
        {"title as number", timed(u"title"_s, number(u"1"_s)), boundedMessage(u"title"_s)},
        {"title null", timed(u"title"_s, JSONValue::null()), boundedMessage(u"title"_s)},
        {"hidden", timed(u"hidden"_s, flag(true)), nameMessage},
        {"no hidden", timed(u"hidden"_s, std::nullopt), nameMessage},
        {"no canceled", timed(u"canceled"_s, std::nullopt), nameMessage},
        {"allDay as string", timed(u"allDay"_s, text(u"false"_s)), nameMessage},
        {"canceled as number", timed(u"canceled"_s, number(u"0"_s)), nameMessage},
        {"no zone", timed(u"timeZone"_s, std::nullopt), nameMessage},
        {"dotted zone", timed(u"timeZone"_s, text(u"Europe/../Paris"_s)), nameMessage},
        {"unknown zone", timed(u"timeZone"_s, text(u"Mars/Olympus"_s)), nameMessage},
        {"zone as number", timed(u"timeZone"_s, number(u"1"_s)), boundedMessage(u"timeZone"_s)},
        // The title is read first, the flags next, the zone last.
        {"bad title before hidden",
         [] {
             // Holds two faults at once. Had the flags been checked first, the general message
             // would appear instead of the one for the title.
             return with(with(timedValues(), u"hidden"_s, flag(true)), u"title"_s, number(u"1"_s));
         },
         boundedMessage(u"title"_s)},
        {"hidden before zone",
         [] {
             // The numeric zone alone would give the bounded-string message, so the general
             // message shows that the hidden flag stopped the record first.
             return with(with(timedValues(), u"hidden"_s, flag(true)), u"timeZone"_s,
                         number(u"1"_s));
         },
         nameMessage},
    });
}

TEST(ChannelEventResolverTest, RefusesAllDayRecordsWithInstantsOrBadDays) {
    const auto allDay = [](const QString& key, std::optional<JSONValue> value) {
        return [=] { return with(allDayValues(), key, value); };
    };
    // For the instants the key alone is enough to refuse: startAt is rejected even when its value
    // is null. A start date fails in two ways, with the bounded-string message if it is not a
    // string and with the all-day message if it is missing or not written as a full date. A bad
    // end date has a message of its own.
    expectRefused({
        {"startAt null", allDay(u"startAt"_s, JSONValue::null()), allDayMessage},
        {"endAt", allDay(u"endAt"_s, text(u"2024-06-01T07:00:00Z"_s)), allDayMessage},
        {"no startDate", allDay(u"startDate"_s, std::nullopt), allDayMessage},
        {"short startDate", allDay(u"startDate"_s, text(u"2024-6-01"_s)), allDayMessage},
        {"startDate with time", allDay(u"startDate"_s, text(u"2024-06-01T00:00:00Z"_s)),
         allDayMessage},
        {"startDate as number", allDay(u"startDate"_s, number(u"20240601"_s)),
         boundedMessage(u"startDate"_s)},
        {"endDate not a day", allDay(u"endDate"_s, text(u"2024-02-30"_s)), endDateMessage},
        {"endDate before start", allDay(u"endDate"_s, text(u"2024-05-31"_s)), endDateMessage},
        {"endDate null", allDay(u"endDate"_s, JSONValue::null()), boundedMessage(u"endDate"_s)},
    });
}

TEST(ChannelEventResolverTest, RefusesTimedRecordsWithDaysOrBadInstants) {
    const auto timed = [](const QString& key, std::optional<JSONValue> value) {
        return [=] { return with(timedValues(), key, value); };
    };
    // The mirror image of the all-day rules, with date-only keys refused by their presence. The
    // number 1717225200 is the same moment as the valid start in Unix seconds and is still
    // refused, because instants are read from text alone. The end one nanosecond before the start
    // fails like the equal one.
    expectRefused({
        {"endDate", timed(u"endDate"_s, text(u"2024-06-02"_s)), timedMessage},
        {"startDate null", timed(u"startDate"_s, JSONValue::null()), timedMessage},
        {"no startAt", timed(u"startAt"_s, std::nullopt), timedMessage},
        {"startAt with offset", timed(u"startAt"_s, text(u"2024-06-01T09:00:00+02:00"_s)),
         timedMessage},
        {"startAt as number", timed(u"startAt"_s, number(u"1717225200"_s)),
         boundedMessage(u"startAt"_s)},
        {"endAt equal to start", timed(u"endAt"_s, text(u"2024-06-01T07:00:00Z"_s)), endAtMessage},
        {"endAt before start", timed(u"endAt"_s, text(u"2024-06-01T06:59:59.999999999Z"_s)),
         endAtMessage},
        {"endAt with offset", timed(u"endAt"_s, text(u"2024-06-01T10:00:00+01:00"_s)),
         endAtMessage},
        {"endAt null", timed(u"endAt"_s, JSONValue::null()), boundedMessage(u"endAt"_s)},
    });
    // The smallest step that can be written is enough for an end to count as later. Compared as
    // doubles, start and end would be equal here and the event would be refused.
    const ChannelEvent nanosecond =
        resolve(with(timedValues(), u"endAt"_s, text(u"2024-06-01T07:00:00.000000001Z"_s)));
    EXPECT_EQ(nanosecond.schedule.timedValue()->end, instant(u"2024-06-01T07:00:00.000000001Z"));
}

TEST(ChannelEventResolverTest, RefusesBadOptionalTextsInReadingOrder) {
    const auto timed = [](const QString& key, std::optional<JSONValue> value) {
        return [=] { return with(timedValues(), key, value); };
    };
    const auto both = [](const QString& first, const QString& second) {
        return [=] {
            // Both keys are null, so either would fail by itself, and the message names the one
            // that was read first.
            return with(with(timedValues(), first, JSONValue::null()), second, JSONValue::null());
        };
    };
    // The pairs form a chain: schedule, url, description, location, image, eventType, linkLabel,
    // recap. Each pair links two neighbours, so moving one reading in the resolver breaks at least
    // one case. A new optional text needs its own link here. A line feed in a url has a separate
    // message, unlike text that merely fails to parse.
    expectRefused({
        {"line feed in url", timed(u"url"_s, text(u"https://example.com/\n"_s)),
         u"Invalid Event URL"_s},
        {"url 2049", timed(u"url"_s, text(repeated(2049))), boundedMessage(u"url"_s)},
        {"description null", timed(u"description"_s, JSONValue::null()),
         boundedMessage(u"description"_s)},
        {"image as number", timed(u"image"_s, number(u"1"_s)), boundedMessage(u"image"_s)},
        {"eventType as array", timed(u"eventType"_s, JSONValue::array({})),
         boundedMessage(u"eventType"_s)},
        {"recap as flag", timed(u"recap"_s, flag(true)), boundedMessage(u"recap"_s)},
        {"url before description", both(u"description"_s, u"url"_s), boundedMessage(u"url"_s)},
        {"description before location", both(u"location"_s, u"description"_s),
         boundedMessage(u"description"_s)},
        {"location before image", both(u"image"_s, u"location"_s), boundedMessage(u"location"_s)},
        {"image before eventType", both(u"eventType"_s, u"image"_s), boundedMessage(u"image"_s)},
        {"eventType before linkLabel", both(u"linkLabel"_s, u"eventType"_s),
         boundedMessage(u"eventType"_s)},
        {"linkLabel before recap", both(u"recap"_s, u"linkLabel"_s),
         boundedMessage(u"linkLabel"_s)},
        {"schedule before url",
         [] {
             // Without startAt the schedule is invalid, and the null url behind it must not be
             // reached.
             return with(with(timedValues(), u"url"_s, JSONValue::null()), u"startAt"_s,
                         std::nullopt);
         },
         timedMessage},
    });
}

TEST(ChannelEventResolverTest, BoundedStringReadsOnlyStrings) {
    const ChannelRecordValues values = ChannelRecordValues::fromMembers(
        {{u"a"_s, text(u"abc"_s)}, {u"n"_s, JSONValue::null()}, {u"b"_s, flag(true)}});
    EXPECT_EQ(ChannelEventResolver::boundedString(u"a"_s, 3, false, values), u"abc"_s);
    // With true as the third argument the limit no longer applies: three characters pass a limit
    // of 0. The kind is still checked, as the null value below shows.
    EXPECT_EQ(ChannelEventResolver::boundedString(u"a"_s, 0, true, values), u"abc"_s);
    // A missing key gives an empty result and not an error, which leaves it to the caller to
    // decide whether the value is required.
    EXPECT_EQ(ChannelEventResolver::boundedString(u"missing"_s, 0, false, values), std::nullopt);
    EXPECT_EQ(ChannelEventResolver::boundedString(u"a"_s, 1, false, ChannelRecordValues()),
              std::nullopt);
    expectInvalidManifest([&] { ChannelEventResolver::boundedString(u"a"_s, 2, false, values); },
                          boundedMessage(u"a"_s));
    expectInvalidManifest([&] { ChannelEventResolver::boundedString(u"n"_s, 0, true, values); },
                          boundedMessage(u"n"_s));
    expectInvalidManifest([&] { ChannelEventResolver::boundedString(u"b"_s, 9, false, values); },
                          boundedMessage(u"b"_s));
}

// Gives a reference to the first field with the key, so that a case can change it in place. The
// reference does not outlast an insertion into fields. A key that is not there throws, so a
// misspelt one cannot leave the schema unchanged unnoticed.
ChannelField& fieldNamed(ChannelObjectType& type, const QString& key) {
    for (ChannelField& f : type.fields) {
        if (f.key == key) {
            return f;
        }
    }
    throw std::logic_error("no such field");
}

TEST(ChannelEventResolverTest, SchemaCheckAcceptsTheContractWithExtraFields) {
    EXPECT_NO_THROW(ChannelEventResolver::validateEventSchema(eventType()));
    ChannelObjectType extended = eventType();
    // The extra field goes to the front and is even required. The check must therefore find the
    // contract fields by key and not by position, and must tolerate what it does not know.
    extended.fields.insert(extended.fields.begin(),
                           field(u"speaker"_s, ChannelFieldKind::text, true));
    EXPECT_NO_THROW(ChannelEventResolver::validateEventSchema(extended));
    // Options are compared untrimmed: " talk" and "talk" are two options.
    ChannelObjectType spaced = eventType();
    fieldNamed(spaced, u"eventType"_s).configuration = options({text(u"talk"_s), text(u" talk"_s)});
    EXPECT_NO_THROW(ChannelEventResolver::validateEventSchema(spaced));
}

TEST(ChannelEventResolverTest, SchemaCheckRefusesChangedContractFields) {
    using Change = std::function<void(ChannelObjectType&)>;
    struct Case {
        const char* what;
        Change change;
        QString message;
    };
    // Each change starts from a valid schema. The hidden field added as text fails although a
    // correct one comes before it, so the check does not stop at the first field with a key. The
    // two spellings of café, one with a single code point and one with a combining accent, count
    // as the same option. An option made of a space and a line feed counts as blank.
    const Case cases[] = {
        {"other key", [](auto& t) { t.key = u"Event"_s; }, schemaMessage},
        {"missing field", [](auto& t) { t.fields.erase(t.fields.begin() + 3); }, schemaMessage},
        {"timeZone optional", [](auto& t) { fieldNamed(t, u"timeZone"_s).required = false; },
         schemaMessage},
        {"description required", [](auto& t) { fieldNamed(t, u"description"_s).required = true; },
         schemaMessage},
        {"title as long text",
         [](auto& t) { fieldNamed(t, u"title"_s).kind = ChannelFieldKind::longText; },
         schemaMessage},
        {"duplicate field of another kind",
         [](auto& t) { t.fields.push_back(field(u"hidden"_s, ChannelFieldKind::text, true)); },
         schemaMessage},
        {"other title role", [](auto& t) { t.display.titleField = u"location"_s; }, schemaMessage},
        {"no subtitle role", [](auto& t) { t.display.subtitleField.reset(); }, schemaMessage},
        {"no image role", [](auto& t) { t.display.imageField.reset(); }, schemaMessage},
        {"other action role", [](auto& t) { t.display.primaryActionURLField = u"image"_s; },
         schemaMessage},
        {"repeated option",
         [](auto& t) {
             fieldNamed(t, u"eventType"_s).configuration =
                 options({text(u"talk"_s), text(u"talk"_s)});
         },
         optionsMessage},
        {"canonically equal options",
         [](auto& t) {
             fieldNamed(t, u"eventType"_s).configuration =
                 options({text(u"caf\u00E9"_s), text(u"cafe\u0301"_s)});
         },
         optionsMessage},
        {"blank option",
         [](auto& t) {
             fieldNamed(t, u"eventType"_s).configuration =
                 options({text(u"talk"_s), text(u" \n"_s)});
         },
         optionsMessage},
        {"no options", [](auto& t) { fieldNamed(t, u"eventType"_s).configuration = options({}); },
         optionsMessage},
        {"option as number",
         [](auto& t) { fieldNamed(t, u"eventType"_s).configuration = options({number(u"1"_s)}); },
         optionsMessage},
        {"options as object",
         [](auto& t) {
             fieldNamed(t, u"eventType"_s).configuration =
                 JSONValue::object({{u"options"_s, JSONValue::object({})}});
         },
         optionsMessage},
        {"no configuration", [](auto& t) { fieldNamed(t, u"eventType"_s).configuration.reset(); },
         optionsMessage},
        {"configuration as array",
         [](auto& t) {
             fieldNamed(t, u"eventType"_s).configuration = JSONValue::array({text(u"talk"_s)});
         },
         optionsMessage},
        // The contract fields are checked before the options.
        {"optional timeZone and no options",
         [](auto& t) {
             // Two faults together: the missing options alone would give the options message, so
             // the schema message shows the order of the checks.
             fieldNamed(t, u"eventType"_s).configuration.reset();
             fieldNamed(t, u"timeZone"_s).required = false;
         },
         schemaMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because the change alters it in place.
        ChannelObjectType type = eventType();
        c.change(type);
        expectInvalidManifest([&] { ChannelEventResolver::validateEventSchema(type); }, c.message);
    }
}

TEST(ChannelEventResolverTest, SchemaCheckReadsOnlyTheFirstEventTypeOptions) {
    ChannelObjectType type = eventType();
    // Has the kind and the optional setting the contract asks for, so the duplicate passes the
    // field check and can matter only through its missing options.
    ChannelField second = field(u"eventType"_s, ChannelFieldKind::choice, false);
    type.fields.push_back(second); // without options
    EXPECT_NO_THROW(ChannelEventResolver::validateEventSchema(type));
    // Moves the field without options to index 10 and the one that was there to the end. This
    // relies on the schema builder not placing its own eventType field before index 10, as
    // otherwise that field would still be read first and no error would come.
    std::swap(type.fields[10], type.fields.back());
    expectInvalidManifest([&] { ChannelEventResolver::validateEventSchema(type); }, optionsMessage);
}

// The same fields under another id and key. Its records hold values that would resolve as events,
// so what makes them unfit is their type alone.
ChannelObjectType otherType() {
    ChannelObjectType type = eventType();
    type.id = otherTypeID;
    type.key = u"note"_s;
    return type;
}

// A complete snapshot with one events view. The first record is placed twice, around the second
// one, and the placement ids fall from 42 to 40, so an order sorted by id would differ from the
// collection's order. The record with id 22 and the second collection are not placed here; the
// refusal cases add them.
ChannelSnapshot eventsSnapshot() {
    ChannelSnapshot snapshot;
    snapshot.channel.id = channelID;
    snapshot.objectTypes = {eventType(), otherType()};
    snapshot.records = {record(firstRecordID, eventType(), timedValues()),
                        record(secondRecordID, eventType(), allDayValues()),
                        record(uuid(22), otherType(), timedValues())};
    snapshot.collections = {
        collection(collectionID, {ChannelPlacement::record(uuid(42), firstRecordID),
                                  ChannelPlacement::record(uuid(41), secondRecordID),
                                  ChannelPlacement::record(uuid(40), firstRecordID)}),
        collection(nestedCollectionID, {})};
    ChannelView events = view(viewID, ChannelViewKind::events, collectionID);
    // The view needs this value to be set, even though nothing is filled in here. Without it the
    // bindings are refused.
    events.eventFields = ChannelEventFields{};
    snapshot.views = {events};
    return snapshot;
}

std::vector<ChannelEventPlacement> placementsOf(const ChannelSnapshot& snapshot) {
    return ChannelEventResolver::validateEventBindings(snapshot, snapshot.views.front());
}

// The events follow the collection, so 42 comes before 41 and 40, and a record placed twice gives
// two entries. Sorting is left to the agenda.
TEST(ChannelEventResolverTest, BindingsGiveOneEventPerPlacementInOrder) {
    const std::vector<ChannelEventPlacement> placements = placementsOf(eventsSnapshot());
    ASSERT_EQ(placements.size(), 3u);
    const ChannelEventPlacement::Identity expected[] = {
        {channelID, viewID, firstRecordID, uuid(42)},
        {channelID, viewID, secondRecordID, uuid(41)},
        {channelID, viewID, firstRecordID, uuid(40)},
    };
    for (std::size_t i = 0; i < placements.size(); ++i) {
        EXPECT_EQ(placements[i].id, expected[i]) << i;
    }
    EXPECT_EQ(placements[0].event, resolve(timedValues()));
    EXPECT_EQ(placements[1].event.schedule, ChannelEventSchedule::allDay(day(u"2024-06-01")));
    // Two placements of one record differ only in their placement id.
    EXPECT_EQ(placements[0].event, placements[2].event);
    EXPECT_NE(placements[0], placements[2]);
    // The placement id has to go into the hash as well as into the comparison, so that two
    // placements of one record are kept apart as keys.
    EXPECT_NE(qHash(placements[0].id), qHash(placements[2].id));
}

// The second record with the same id is all-day and named Fair. The name Launch shows that the
// later one neither replaces the first nor causes an error.
TEST(ChannelEventResolverTest, BindingsUseTheFirstRecordWithAnId) {
    ChannelSnapshot snapshot = eventsSnapshot();
    snapshot.records.push_back(record(firstRecordID, eventType(), allDayValues()));
    EXPECT_EQ(placementsOf(snapshot).front().event.name, u"Launch"_s);
}

// An empty collection is a valid state. A view whose collection is not set or not found is refused
// instead.
TEST(ChannelEventResolverTest, AnEmptyCollectionGivesNoEvents) {
    ChannelSnapshot snapshot = eventsSnapshot();
    snapshot.collections.front().placements.clear();
    EXPECT_TRUE(placementsOf(snapshot).empty());
}

TEST(ChannelEventResolverTest, BindingsRefuseOtherViewsAndNonEventPlacements) {
    using Change = std::function<void(ChannelSnapshot&)>;
    struct Case {
        const char* what;
        Change change;
        QString message;
    };
    const Case cases[] = {
        {"no collection", [](auto& s) { s.views.front().startCollectionID.reset(); },
         bindingsMessage},
        {"unknown collection", [](auto& s) { s.views.front().startCollectionID = uuid(99); },
         bindingsMessage},
        {"no bindings", [](auto& s) { s.views.front().eventFields.reset(); }, bindingsMessage},
        {"download bindings too",
         [](auto& s) {
             // Event bindings must stand alone: they are still present here, and the added
             // download bindings are enough to refuse the view.
             s.views.front().downloadFields = ChannelDownloadFields{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
         },
         bindingsMessage},
        {"other kind", [](auto& s) { s.views.front().kind = ChannelViewKind::bookmarks; },
         bindingsMessage},
        {"collection placement",
         [](auto& s) {
             // The nested collection exists and is empty. It is refused because the list must be
             // flat, and not because of anything inside it.
             s.collections.front().placements.push_back(
                 ChannelPlacement::collection(uuid(43), nestedCollectionID));
         },
         placementsMessage},
        {"external link",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelExternalPlacement{uuid(44), u"Link"_s, std::nullopt, std::nullopt,
                                          *ChannelURL::parse(u"https://example.com/"_s)});
         },
         placementsMessage},
        {"missing record",
         [](auto& s) {
             // A placement whose record is not in the snapshot fails the whole view. It is not
             // skipped.
             s.collections.front().placements.push_back(
                 ChannelPlacement::record(uuid(45), uuid(98)));
         },
         placementsMessage},
        {"other object type version", [](auto& s) { s.records.front().objectTypeVersion = 3; },
         placementsMessage},
        {"record of another type",
         [](auto& s) {
             // Places the record of the other type. Its values are a valid timed event, so the
             // refusal comes from its object type.
             s.collections.front().placements.push_back(
                 ChannelPlacement::record(uuid(46), uuid(22)));
         },
         placementsMessage},
        {"bad event record",
         [](auto& s) {
             // Changes the second record, so one bad record refuses the whole view even when the
             // first placement resolves.
             s.records[1].values =
                 ChannelRecordValues::fromMembers(with(allDayValues(), u"hidden"_s, flag(true)));
         },
         nameMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new snapshot for each case keeps the changes from adding up.
        ChannelSnapshot snapshot = eventsSnapshot();
        c.change(snapshot);
        expectInvalidManifest([&] { placementsOf(snapshot); }, c.message);
        // The agenda's order reads only the dates and zone: a bad text fails when it is shown.
        if (c.message != nameMessage) {
            expectInvalidManifest(
                [&] { ChannelEventResolver::readAgendaEntries(snapshot, snapshot.views.front()); },
                c.message);
        }
    }
}

// Upcoming: the all-day fair; past: the launch placed twice.
TEST(ChannelEventResolverTest, TheSnapshotAgendaShowsTheResolvedRowsAndReadsOnlyTheRowsAskedFor) {
    const auto snapshot = std::make_shared<const ChannelSnapshot>(eventsSnapshot());
    const Instant now = at(u"2024-06-01T12:00:00Z");
    // Resolves all events at once and serves as the expectation for the agenda that reads them on
    // demand. Both get the same now, as otherwise their split could differ.
    const ChannelEventAgenda resolved =
        ChannelEventResolver::buildAgenda(placementsOf(*snapshot), [&] { return now; });
    // At noon UTC the launch, which has no end, is past since 07:00, and the fair lasts until
    // 04:00 UTC on 2 June. That gives the rows Upcoming, fair, Past, launch at placement 40 and
    // launch at placement 42. The two launches start together, so the placement id decides their
    // order.
    const ChannelSnapshotAgenda agenda(
        snapshot,
        std::make_shared<const std::vector<ChannelAgendaEntry>>(
            ChannelEventResolver::readAgendaEntries(*snapshot, snapshot->views.front())),
        now);

    // Stops the test on a wrong count, since the loops below use the row numbers to index the
    // resolved rows.
    ASSERT_EQ(agenda.rowCount(), 5u);
    ASSERT_EQ(resolved.rows.size(), 5u);
    EXPECT_EQ(agenda.eventCount(), 3u);
    EXPECT_EQ(agenda.nextBoundary(), resolved.nextBoundary);
    for (std::size_t row = 0; row < agenda.rowCount(); ++row) {
        EXPECT_EQ(agenda.isEventRow(row), resolved.rows[row].event() != nullptr) << row;
    }
    // Counting rows, finding the next boundary and telling headers from events must work from the
    // entries alone. A resolved event at this point would mean that one of them read a full
    // record.
    EXPECT_EQ(agenda.resolvedEventCount(), 0u);
    const ChannelAgendaRow* launch = agenda.row(3);
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(*launch, resolved.rows[3]);
    // Asking again has to return the same object and not resolve the event a second time, so the
    // count stays at 1.
    EXPECT_EQ(agenda.row(3), launch);
    EXPECT_EQ(agenda.resolvedEventCount(), 1u);
    for (std::size_t row = 0; row < agenda.rowCount(); ++row) {
        EXPECT_EQ(*agenda.row(row), resolved.rows[row]) << row;
    }
    // All five rows have been asked for by now. The two headers do not count, and row 3 is not
    // counted again, which leaves three.
    EXPECT_EQ(agenda.resolvedEventCount(), 3u);
    // Row 5 is one past the last. It gives null and false, so a caller may ask about a row that
    // has gone since the list was rebuilt.
    EXPECT_EQ(agenda.row(5), nullptr);
    EXPECT_FALSE(agenda.isEventRow(5));

    using Identity = ChannelEventPlacement::Identity;
    // These take the steps of the selection rule in turn. No selection gives the fair in row 1,
    // placement 42 is found in row 4, the unknown placement 99 falls back to the first launch in
    // row 3, and the unknown record falls back to row 1.
    const std::optional<Identity> selections[] = {
        std::nullopt,
        Identity{channelID, viewID, firstRecordID, uuid(42)},
        Identity{channelID, viewID, firstRecordID, uuid(99)},
        Identity{channelID, viewID, uuid(98), uuid(99)},
    };
    for (const std::optional<Identity>& selection : selections) {
        const std::optional<std::size_t> kept = agenda.keptSelectionRow(selection);
        ASSERT_TRUE(kept);
        EXPECT_EQ(agenda.row(*kept)->event()->id, resolved.event(selection)->id);
        // Looking up the exact identity must lead to the same row, which ties the two lookups
        // together.
        EXPECT_EQ(agenda.rowOf(resolved.event(selection)->id), kept);
    }
    // Unlike keptSelectionRow, rowOf has no fallback: an identity that is not in the agenda gives
    // no row.
    EXPECT_EQ(agenda.rowOf(Identity{channelID, viewID, uuid(98), uuid(99)}), std::nullopt);
    // With no events there is no row to keep, so the result is empty and not row 0.
    EXPECT_EQ(ChannelSnapshotAgenda().keptSelectionRow(std::nullopt), std::nullopt);
}

} // namespace
} // namespace orrisweave
