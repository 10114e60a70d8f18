/*
 * Turns the values of an Event record into a checked event, and an Events view into its placed
 * events, its agenda entries, or just a pass or a failure. The record rules sit in readEvent in
 * one fixed order, so resolveEvent and checkEvent fail alike on the same record; agenda entries
 * run only the rules for the day flag, zone and schedule. View-level calls pass through
 * eventsCollection before they touch a placement. validateEventBindings and readAgendaEntries then
 * share one walk over the placements, while checkEventBindings relies on marks and placed records
 * kept in the caller's context.
 */
#include "core/reading/event_resolver.h"

#include "core/model/canonical_text.h"
#include "core/model/channel_snapshot_index.h"
#include "core/model/check_work_counters.h"
#include "core/model/choice_options.h"
#include "core/model/contract_error.h"
#include "core/model/text_rules.h"
#include "core/reading/contract_check_context.h"
#include "core/reading/event_agenda.h"
#include "core/reading/event_time_zone.h"
#include "core/reading/placed_record.h"

#include <unordered_map>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

const QString schemaMessage =
    u"Event schema must retain the v6 keys, kinds, required settings and display roles"_s;
const QString optionsMessage = u"Event types require schema-declared choice options"_s;
// Serves a whole group of rules: an absent title, a flag that is not a boolean, hidden set to true
// and an unknown zone all end in this one sentence.
const QString nameMessage =
    u"Event requires a name, explicit flags, public visibility and a named time zone"_s;
const QString allDayMessage = u"All-day Events require literal dates and forbid instants"_s;
const QString endDateMessage = u"Invalid inclusive Event end date"_s;
const QString timedMessage =
    u"Timed Events require canonical UTC instants and forbid date-only values"_s;
const QString endAtMessage = u"Event end must be strictly after start"_s;
const QString urlMessage = u"Invalid Event URL"_s;
const QString bindingsMessage = u"Events requires explicit bindings and a collection"_s;
const QString placementsMessage = u"Events must be flat record placements of Event schemas"_s;

// Limits of the bounded texts, in UTF-16 code units.
constexpr qsizetype titleLimit = 200;
constexpr qsizetype urlLimit = 2048;
constexpr qsizetype longTextLimit = 20000;
constexpr qsizetype locationLimit = 500;
constexpr qsizetype shortTextLimit = 200;

// Never returns, which is what lets callers dereference an optional right after the check that
// calls it, and lets boundedString end without a return statement.
[[noreturn]] void fail(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// The limit is inclusive: a title of 200 code units passes and one of 201 fails. An absent key
// gives nullopt, so a caller that needs the text must test for it.
std::optional<QString> bounded(const ChannelRecordValues& values, const QString& key,
                               qsizetype limit) {
    return ChannelEventResolver::boundedString(key, limit, false, values);
}

// The limit of 0 is not applied, since the flag switches the length test off. The value must still
// be a string, so a number under a date key fails with the bounded-string message before any date
// is parsed.
std::optional<QString> unbounded(const ChannelRecordValues& values, const QString& key) {
    return ChannelEventResolver::boundedString(key, 0, true, values);
}

// Null means that the key lies outside the contract, which validateEventSchema accepts as an extra
// field. The pointer stays valid because it points into the static table.
const ChannelEventResolver::SchemaField* contractField(const QString& key) {
    for (const ChannelEventResolver::SchemaField& field :
         ChannelEventResolver::eventSchemaKinds()) {
        if (canonicallyEqual(field.key, key)) {
            return &field;
        }
    }
    return nullptr;
}

// Tests presence only; kinds and required settings are compared later, field by field. The set
// compares keys as canonical text, as contractField does, so that both steps agree on which field
// a key names.
bool hasEveryContractKey(const ChannelObjectType& type) {
    std::unordered_set<QString, CanonicalTextHash, CanonicalTextEqual> keys;
    for (const ChannelField& field : type.fields) {
        keys.insert(field.key);
    }
    for (const ChannelEventResolver::SchemaField& field :
         ChannelEventResolver::eventSchemaKinds()) {
        if (!keys.contains(field.key)) {
            return false;
        }
    }
    return true;
}

// A role moved to another field fails, even when that field is one of the extra ones the schema
// may carry.
bool hasEventDisplayRoles(const ChannelObjectTypeDisplay& display) {
    return display.titleField == u"title"_s && display.subtitleField == u"description"_s &&
           display.imageField == u"image"_s && display.primaryActionURLField == u"url"_s;
}

// A non-empty list of strings, none blank, no two equal.
bool hasDeclaredOptions(const std::optional<JSONValue>& configuration) {
    // No configuration, no such member, a value that is not an array and an empty array all end in
    // the same refusal.
    const std::optional<JSONValue> options =
        configuration ? configuration->member(u"options") : std::nullopt;
    if (!options || !options->isArray() || options->size() == 0) {
        return false;
    }
    // Type and blankness are settled option by option here, which leaves only the comparison
    // between options to the table below.
    for (const JSONValue& option : options->elements()) {
        if (!option.isString() || isBlank(option.toString())) {
            return false;
        }
    }
    // Told apart by the table that checks the records' values: no copy of the options is made,
    // however many there are.
    return ChoiceOptions(configuration).restrictsToDistinctStrings();
}

// The length has been tested by then: an overlong title fails in bounded with the message that
// names the key, not with this one.
void checkName(const std::optional<QString>& title) {
    if (!title || isBlank(*title) || containsControlOrFormatScalar(*title)) {
        fail(nameMessage);
    }
}

// The flag under `key`; only a JSON boolean counts.
bool requireFlag(const ChannelRecordValues& values, QStringView key) {
    // An absent flag fails instead of being read as false, so a full reading needs allDay,
    // canceled and hidden to be stated outright.
    const std::optional<JSONValue> value = values.value(key);
    if (!value || !value->isBool()) {
        fail(nameMessage);
    }
    return value->toBool();
}

// An absent identifier and one the cache cannot resolve fail alike. The zone is returned by value,
// so an event does not depend on the cache staying alive.
QTimeZone requireZone(const std::optional<QString>& identifier, ChannelTimeZoneCache& zones) {
    std::optional<QTimeZone> zone = identifier ? zones.zone(*identifier) : std::nullopt;
    if (!zone) {
        fail(nameMessage);
    }
    return *zone;
}

ChannelEventSchedule allDaySchedule(const ChannelRecordValues& values) {
    // Instants are refused for being present, without a look at their values, so a record cannot
    // carry both kinds of dating.
    if (values.contains(u"startAt") || values.contains(u"endAt")) {
        fail(allDayMessage);
    }
    const std::optional<QString> startText = unbounded(values, u"startDate"_s);
    std::optional<ChannelEventDate> start =
        startText ? ChannelEventDate::parse(*startText) : std::nullopt;
    if (!start) {
        fail(allDayMessage);
    }
    std::optional<ChannelEventDate> end;
    if (const std::optional<QString> endText = unbounded(values, u"endDate"_s)) {
        end = ChannelEventDate::parse(*endText);
        // The end day is inclusive, so May 3 to May 3 passes as a one-day event, while an end on
        // May 2 fails. An end that cannot be parsed gives the same message.
        if (!end || *end < *start) {
            fail(endDateMessage);
        }
    }
    return ChannelEventSchedule::allDay(std::move(*start), std::move(end));
}

ChannelEventSchedule timedSchedule(const ChannelRecordValues& values) {
    if (values.contains(u"startDate") || values.contains(u"endDate")) {
        fail(timedMessage);
    }
    const std::optional<QString> startText = unbounded(values, u"startAt"_s);
    // Only the canonical UTC form gets through: 2024-05-03T18:00:00+02:00 gives nullopt and fails
    // below, while the same moment written as 2024-05-03T16:00:00Z is accepted.
    const std::optional<ChannelEventInstant> start =
        startText ? ChannelEventInstant::parse(*startText) : std::nullopt;
    if (!start) {
        fail(timedMessage);
    }
    std::optional<ChannelEventInstant> end;
    if (const std::optional<QString> endText = unbounded(values, u"endAt"_s)) {
        end = ChannelEventInstant::parse(*endText);
        // Stricter than the day range: an end equal to the start fails, and an event without
        // duration leaves endAt out. The comparison is exact to the nanosecond, so
        // 16:00:00.000000001Z is a valid end for a start at 16:00:00Z.
        if (!end || *end <= *start) {
            fail(endAtMessage);
        }
    }
    return ChannelEventSchedule::timed(*start, end);
}

// Absent text and text that does not parse both give nullopt, so the event simply ends up without
// that address.
std::optional<ChannelURL> addressOf(const std::optional<QString>& text) {
    return text ? ChannelURL::parse(*text) : std::nullopt;
}

// An Event record's values, read and checked in the order of the rules; the addresses are still
// texts, since no address can fail an event.
struct EventReading {
    QString title;
    bool canceled;
    QString timeZoneID;
    // Found by looking up timeZoneID; the identifier is kept beside it because the event carries
    // both.
    QTimeZone zone;
    ChannelEventSchedule schedule;
    // Already held to its length limit and free of control and format characters, which is not
    // tested for image.
    std::optional<QString> url;
    std::optional<QString> description;
    std::optional<QString> location;
    std::optional<QString> image;
    std::optional<QString> eventType;
    std::optional<QString> linkLabel;
    std::optional<QString> recap;
};

// A record that breaks several rules reports the first one in this order: with a title of 201 code
// units and an unknown zone, the failure names the title. Moving a step changes which message such
// a record gives.
EventReading readEvent(const ChannelRecord& record, ChannelTimeZoneCache& zones) {
    ++manifestCheckCounters().recordResolutions;
    const ChannelRecordValues& values = record.values;
    std::optional<QString> title = bounded(values, u"title"_s, titleLimit);
    checkName(title);
    const bool allDay = requireFlag(values, u"allDay");
    const bool canceled = requireFlag(values, u"canceled");
    // The flag has to be present and false; true fails just as a missing flag does.
    if (requireFlag(values, u"hidden")) {
        fail(nameMessage);
    }
    std::optional<QString> timeZoneID = unbounded(values, u"timeZone"_s);
    QTimeZone zone = requireZone(timeZoneID, zones);
    // The flag alone picks the rules, not the dates found: a record with allDay false and only a
    // startDate fails as a timed event.
    ChannelEventSchedule schedule = allDay ? allDaySchedule(values) : timedSchedule(values);
    std::optional<QString> url = bounded(values, u"url"_s, urlLimit);
    if (url && containsControlOrFormatScalar(*url)) {
        fail(urlMessage);
    }
    std::optional<QString> description = bounded(values, u"description"_s, longTextLimit);
    std::optional<QString> location = bounded(values, u"location"_s, locationLimit);
    // Of the optional texts read here, this one alone has no length limit; a value that is not a
    // string still fails.
    std::optional<QString> image = unbounded(values, u"image"_s);
    std::optional<QString> eventType = bounded(values, u"eventType"_s, shortTextLimit);
    std::optional<QString> linkLabel = bounded(values, u"linkLabel"_s, shortTextLimit);
    std::optional<QString> recap = bounded(values, u"recap"_s, longTextLimit);
    // Both dereferences hold because checkName and requireZone have already thrown on an absent
    // title or identifier.
    return EventReading{std::move(*title),      canceled,
                        std::move(*timeZoneID), std::move(zone),
                        std::move(schedule),    std::move(url),
                        std::move(description), std::move(location),
                        std::move(image),       std::move(eventType),
                        std::move(linkLabel),   std::move(recap)};
}

// The position of an Events view's collection, or the bindings failure.
std::size_t eventsCollection(ChannelContractCheckContext& context, const ChannelView& view) {
    // The four conditions share one failure. The collection is part of the test, so the
    // dereference after it is valid.
    const std::optional<std::size_t> collection = context.startCollectionOf(view);
    if (view.kind != ChannelViewKind::events || !view.eventFields || view.downloadFields ||
        !collection) {
        fail(bindingsMessage);
    }
    return *collection;
}

// Looks at the key alone; the fields of the type are validateEventSchema's concern.
bool isEventType(const ChannelObjectType& type) {
    return type.key == u"event";
}

// Calls `visit` with the identity and record of every placement of an Events view, in order; the
// first bad binding or placement fails.
// Before the first call, `expect` learns how many placements there are.
template <typename Expect, typename Visit>
void visitEventPlacements(const ChannelSnapshot& snapshot, const ChannelView& view, Expect expect,
                          Visit visit) {
    // Lives for this one walk: the placements of the view share its zone cache, and nothing is
    // carried over to the next call.
    ChannelContractCheckContext context(snapshot);
    const ChannelCollection& collection = snapshot.collections[eventsCollection(context, view)];
    expect(collection.placements.size());
    for (const ChannelPlacement& placement : collection.placements) {
        ++manifestCheckCounters().placementVisits;
        const std::optional<ChannelPlacedRecord> placed = placedRecord(placement, context.index());
        // The order of the two tests matters, since the object type can be read only once the
        // placement has resolved. Both cases give the same failure.
        if (!placed || !isEventType(*placed->objectType)) {
            fail(placementsMessage);
        }
        const ChannelEventPlacement::Identity identity{
            snapshot.channel.id, view.id, placed->placement->recordID, placed->placement->id};
        visit(identity, *placed->record, context.timeZones());
    }
}

// The zone and schedule of an Event record, by the rules that decide them.
ChannelAgendaEntry agendaEntry(const ChannelEventPlacement::Identity& identity,
                               const ChannelRecord& record, ChannelTimeZoneCache& zones) {
    const ChannelRecordValues& values = record.values;
    // Follows readEvent in taking the flag, then the zone, then the dates, so a record with a bad
    // zone and bad dates is reported for its zone on either path.
    const bool allDay = requireFlag(values, u"allDay");
    QTimeZone zone = requireZone(unbounded(values, u"timeZone"_s), zones);
    // The entry holds the record's address, not a copy, so the snapshot must outlive the entries.
    return {identity, allDay ? allDaySchedule(values) : timedSchedule(values), std::move(zone),
            &record};
}

} // namespace

// Two bindings differ from their field: name reads title and coverImage reads image. The other 13
// use the same key on both sides, and the schema's hidden field has no binding.
const std::map<QString, QString>& ChannelEventResolver::v6EventBindings() {
    static const std::map<QString, QString> bindings = {
        {u"name"_s, u"title"_s},          {u"description"_s, u"description"_s},
        {u"allDay"_s, u"allDay"_s},       {u"startAt"_s, u"startAt"_s},
        {u"endAt"_s, u"endAt"_s},         {u"startDate"_s, u"startDate"_s},
        {u"endDate"_s, u"endDate"_s},     {u"timeZone"_s, u"timeZone"_s},
        {u"location"_s, u"location"_s},   {u"coverImage"_s, u"image"_s},
        {u"eventType"_s, u"eventType"_s}, {u"url"_s, u"url"_s},
        {u"linkLabel"_s, u"linkLabel"_s}, {u"recap"_s, u"recap"_s},
        {u"canceled"_s, u"canceled"_s},
    };
    return bindings;
}

// The one table behind hasEveryContractKey, contractField and eventRequiredKeys, so a field added
// here is at once demanded of Event schemas. startAt and startDate are both optional because a
// record uses one or the other; timedSchedule and allDaySchedule demand the right one.
const std::vector<ChannelEventResolver::SchemaField>& ChannelEventResolver::eventSchemaKinds() {
    using Kind = ChannelFieldKind;
    static const std::vector<SchemaField> fields = {
        {u"title"_s, Kind::text, true},        {u"description"_s, Kind::longText, false},
        {u"allDay"_s, Kind::boolean, true},    {u"startAt"_s, Kind::dateTime, false},
        {u"endAt"_s, Kind::dateTime, false},   {u"startDate"_s, Kind::date, false},
        {u"endDate"_s, Kind::date, false},     {u"timeZone"_s, Kind::text, true},
        {u"location"_s, Kind::text, false},    {u"image"_s, Kind::image, false},
        {u"eventType"_s, Kind::choice, false}, {u"url"_s, Kind::url, false},
        {u"linkLabel"_s, Kind::text, false},   {u"recap"_s, Kind::longText, false},
        {u"hidden"_s, Kind::boolean, true},    {u"canceled"_s, Kind::boolean, true},
    };
    return fields;
}

const std::vector<QString>& ChannelEventResolver::eventRequiredKeys() {
    // Derived once from the contract table, so the two cannot drift apart.
    static const std::vector<QString> keys = [] {
        std::vector<QString> required;
        for (const SchemaField& field : eventSchemaKinds()) {
            if (field.required) {
                required.push_back(field.key);
            }
        }
        return required;
    }();
    return keys;
}

void ChannelEventResolver::validateEventSchema(const ChannelObjectType& objectType) {
    if (objectType.key != u"event" || !hasEveryContractKey(objectType)) {
        fail(schemaMessage);
    }
    // Every contract key is known to be present, so this pass only compares settings. A contract
    // field made stricter fails too: location marked as required is refused.
    for (const ChannelField& field : objectType.fields) {
        const SchemaField* contract = contractField(field.key);
        if (contract && (field.kind != contract->kind || field.required != contract->required)) {
            fail(schemaMessage);
        }
    }
    if (!hasEventDisplayRoles(objectType.display)) {
        fail(schemaMessage);
    }
    // Options come last, so a type that also breaks the contract is reported for its schema and
    // not for its options.
    for (const ChannelField& field : objectType.fields) {
        if (canonicallyEqual(field.key, u"eventType")) {
            if (!hasDeclaredOptions(field.configuration)) {
                fail(optionsMessage);
            }
            return;
        }
    }
}

std::optional<QString> ChannelEventResolver::boundedString(const QString& key, qsizetype limit,
                                                           bool unbounded,
                                                           const ChannelRecordValues& values) {
    const std::optional<JSONValue> value = values.value(key);
    if (!value) {
        return std::nullopt;
    }
    // A string over the limit and a value of another type both fall through to the failure below.
    if (value->isString()) {
        QString text = value->toString();
        if (unbounded || utf16Length(text) <= limit) {
            return text;
        }
    }
    fail(u"Event '"_s + key + u"' must be a bounded string or omitted"_s);
}

ChannelEvent ChannelEventResolver::resolveEvent(const ChannelRecord& record) {
    ChannelTimeZoneCache zones;
    return resolveEvent(record, zones);
}

ChannelEvent ChannelEventResolver::resolveEvent(const ChannelRecord& record,
                                                ChannelTimeZoneCache& zones) {
    EventReading reading = readEvent(record, zones);
    // The values are positional and several neighbours share a type: swapping description and
    // location would still compile and put each text in the wrong field.
    return ChannelEvent{
        record.id,
        std::move(reading.title),
        std::move(reading.schedule),
        std::move(reading.zone),
        std::move(reading.timeZoneID),
        reading.canceled,
        std::move(reading.description),
        std::move(reading.location),
        addressOf(reading.image),
        std::move(reading.eventType),
        addressOf(reading.url),
        std::move(reading.linkLabel),
        std::move(reading.recap),
    };
}

void ChannelEventResolver::checkEvent(const ChannelRecord& record, ChannelTimeZoneCache& zones) {
    // The reading is discarded; returning at all means that the record passed.
    readEvent(record, zones);
}

std::vector<ChannelEventPlacement>
ChannelEventResolver::validateEventBindings(const ChannelSnapshot& snapshot,
                                            const ChannelView& view) {
    // Placements of one record share its event, texts and addresses included.
    std::unordered_map<const ChannelRecord*, ChannelEvent> events;
    std::vector<ChannelEventPlacement> placements;
    visitEventPlacements(
        snapshot, view, [&](std::size_t count) { placements.reserve(count); },
        [&](const ChannelEventPlacement::Identity& identity, const ChannelRecord& record,
            ChannelTimeZoneCache& zones) {
            // Keyed by the record's address, which is stable while the snapshot is held. Looking
            // first avoids resolving again: three placements of one record give three list entries
            // but one call of resolveEvent.
            auto event = events.find(&record);
            if (event == events.end()) {
                event = events.emplace(&record, resolveEvent(record, zones)).first;
            }
            placements.push_back(ChannelEventPlacement{identity, event->second});
        });
    return placements;
}

std::vector<ChannelAgendaEntry>
ChannelEventResolver::readAgendaEntries(const ChannelSnapshot& snapshot, const ChannelView& view) {
    std::vector<ChannelAgendaEntry> entries;
    visitEventPlacements(
        snapshot, view, [&](std::size_t count) { entries.reserve(count); },
        [&](const ChannelEventPlacement::Identity& identity, const ChannelRecord& record,
            ChannelTimeZoneCache& zones) {
            // Nothing is kept per record here, so two placements of one record read its schedule
            // twice; the zone still comes from the shared cache.
            entries.push_back(agendaEntry(identity, record, zones));
        });
    return entries;
}

void ChannelEventResolver::checkEventBindings(ChannelContractCheckContext& context,
                                              const ChannelView& view) {
    // Runs before the shortcut below because the mark belongs to the collection: a second view of
    // the same collection can still have bad bindings of its own.
    const std::size_t collection = eventsCollection(context, view);
    ChannelCheckMarks& checkedViews = context.marks(ChannelContractCheckContext::Check::eventsView);
    if (checkedViews.passed(collection)) {
        return;
    }
    ChannelCheckMarks& resolved = context.marks(ChannelContractCheckContext::Check::eventRecord);
    const ChannelPlacedRecords& placed = context.placedRecords(collection);
    for (const ChannelPlacedRecords::Entry& entry : placed.records) {
        ++manifestCheckCounters().placementVisits;
        if (!isEventType(*entry.placed.objectType)) {
            fail(placementsMessage);
        }
        // The type is tested for each entry but the record's rules once per record: entries for
        // records 4, 7 and 4 call checkEvent twice. The mark is set only after checkEvent returns,
        // so a record that throws is not marked.
        if (!resolved.passed(entry.record)) {
            checkEvent(*entry.placed.record, context.timeZones());
            resolved.markPassed(entry.record);
        }
    }
    // Reported after the loop, so that a bad record earlier in the collection gives its own
    // failure first, as in visitEventPlacements.
    if (placed.endsUnresolved) {
        fail(placementsMessage);
    }
    // Reached only when no entry failed and the placements all resolved; setting the mark earlier
    // would let a later view skip a failed collection.
    checkedViews.markPassed(collection);
}

} // namespace orrisweave
