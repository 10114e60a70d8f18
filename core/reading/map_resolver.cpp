/*
 * Turns the placements of a Map view's start collection into validated pins and computes the
 * region that frames them. resolvePresentation and checkPresentation both check a record's object
 * type before reading its values with resolvePin; the former remembers finished work in local
 * containers, the latter in marks of the shared context, so later views can skip it. The table in
 * pinSchema drives the schema check and pinFieldKeys, while the value readers name their keys
 * themselves. A broken rule leaves through fail, which throws.
 */
#include "core/reading/map_resolver.h"

#include "core/model/canonical_text.h"
#include "core/model/channel_snapshot_index.h"
#include "core/model/check_work_counters.h"
#include "core/model/contract_error.h"
#include "core/model/text_rules.h"
#include "core/reading/contract_check_context.h"
#include "core/reading/placed_record.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Inclusive, in UTF-16 units: a title of 200 passes and 201 fails. The colour and glyph limits
// below are exclusive, so 8 and 3 units already fail.
constexpr qsizetype maximumTitleLength = 200;
// A colour is "#rrggbb"; longer texts are refused before their form is looked at.
constexpr qsizetype colourLengthLimit = 8;
constexpr qsizetype glyphLengthLimit = 3;
// In degrees; keeps a single pin, or pins at one spot, from giving a region with no extent.
constexpr double minimumDelta = 0.01;

struct PinField {
    QString member;
    QString key;
    ChannelFieldKind kind;
    bool required;
};

// The array size has to match the rows: a larger one would leave entries with empty keys, which
// the schema check would then demand. As a function-local static, the table is built on first use,
// which is thread-safe.
const std::array<PinField, 10>& pinSchema() {
    static const std::array<PinField, 10> schema = {{
        {u"title"_s, u"title"_s, ChannelFieldKind::text, true},
        {u"subtitle"_s, u"subtitle"_s, ChannelFieldKind::text, false},
        {u"description"_s, u"description"_s, ChannelFieldKind::longText, false},
        {u"latitude"_s, u"latitude"_s, ChannelFieldKind::decimal, true},
        {u"longitude"_s, u"longitude"_s, ChannelFieldKind::decimal, true},
        {u"color"_s, u"color"_s, ChannelFieldKind::text, true},
        {u"glyph"_s, u"glyph"_s, ChannelFieldKind::text, false},
        {u"glyphColor"_s, u"glyphColor"_s, ChannelFieldKind::text, true},
        {u"address"_s, u"address"_s, ChannelFieldKind::text, false},
        {u"placeIdentifier"_s, u"placeId"_s, ChannelFieldKind::text, false},
    }};
    return schema;
}

// Being noreturn, it lets callers dereference an optional right after the branch that calls it.
[[noreturn]] void fail(const QString& message) {
    throw ChannelContractError::invalidManifest(message);
}

// Keys that differ only in their canonical spelling collapse into one entry, so the set can be
// smaller than the field list.
QSet<QString> canonicalKeys(const std::vector<ChannelField>& fields) {
    QSet<QString> keys;
    for (const ChannelField& field : fields) {
        keys.insert(canonicalForm(field.key));
    }
    return keys;
}

// The count and the key set are both needed: eleven fields with one key repeated have the right
// set, and ten fields with a repeat have only nine keys. The schema's own keys are ASCII, which
// normalization leaves unchanged, so they are inserted directly.
bool hasPinShape(const ChannelObjectType& type) {
    QSet<QString> schemaKeys;
    for (const PinField& pinField : pinSchema()) {
        schemaKeys.insert(pinField.key);
    }
    const ChannelObjectTypeDisplay& display = type.display;
    return canonicallyEqual(type.key, u"map-pin") && type.fields.size() == pinSchema().size() &&
           canonicalKeys(type.fields) == schemaKeys &&
           canonicallyEqual(display.titleField, u"title") && display.subtitleField &&
           canonicallyEqual(*display.subtitleField, u"subtitle") && !display.imageField &&
           !display.primaryActionURLField;
}

// Null when no row has the key. The pointer leads into the static table and stays valid after the
// call.
const PinField* pinFieldWithKey(const QString& key) {
    const auto& schema = pinSchema();
    const auto found = std::find_if(schema.begin(), schema.end(), [&](const PinField& pinField) {
        return canonicallyEqual(pinField.key, key);
    });
    return found == schema.end() ? nullptr : &*found;
}

std::optional<QString> stringValue(const JSONValue& value) {
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QString titleOf(const ChannelRecord& record) {
    const std::optional<JSONValue> value = record.values.value(u"title");
    if (!value) {
        fail(u"Missing Map Pin title"_s);
    }
    const std::optional<QString> title = stringValue(*value);
    // The length is tested before the two text rules, so an overlong title is refused without
    // running them.
    if (!title || utf16Length(*title) > maximumTitleLength || isBlank(*title) ||
        containsControlOrFormatScalar(*title)) {
        fail(u"Invalid Map Pin title"_s);
    }
    return *title;
}

// Looks at presence, type and length only. resolvePin tests the form after both colours are read,
// so a malformed "color" together with an absent "glyphColor" is reported as the missing one.
QString colourText(const ChannelRecord& record, const QString& key) {
    const std::optional<JSONValue> value = record.values.value(key);
    if (!value) {
        fail(u"Missing Map Pin "_s + key);
    }
    const std::optional<QString> colour = stringValue(*value);
    if (!colour || utf16Length(*colour) >= colourLengthLimit) {
        fail(u"Invalid Map Pin "_s + key);
    }
    return *colour;
}

bool isHexColour(QStringView text) {
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    // The size test comes first and guards text[0]. "#12aBcF" passes; "#abc" is too short, and
    // digits outside ASCII are refused.
    return text.size() == 7 && text[0] == u'#' &&
           std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

std::optional<QString> glyphOf(const ChannelRecord& record) {
    static const std::array<QString, 10> allowedGlyphs = {
        u"\u2605"_s, u"\u2665"_s, u"\u2615"_s, u"P"_s, u"1"_s,
        u"2"_s,      u"3"_s,      u"A"_s,      u"B"_s, u"C"_s,
    };
    const std::optional<JSONValue> value = record.values.value(u"glyph");
    if (!value) {
        return std::nullopt;
    }
    const std::optional<QString> glyph = stringValue(*value);
    if (!glyph || utf16Length(*glyph) >= glyphLengthLimit) {
        fail(u"Invalid Map Pin glyph"_s);
    }
    // An empty glyph means the same as an absent one, so it must be caught before the list of
    // allowed glyphs, which would refuse it.
    if (glyph->isEmpty()) {
        return std::nullopt;
    }
    // Length alone is not enough: "10" has two units and passes the limit, but is not in the list.
    // On a match the record's own spelling is returned.
    const bool allowed = std::any_of(allowedGlyphs.begin(), allowedGlyphs.end(),
                                     [&](const QString& g) { return canonicallyEqual(g, *glyph); });
    if (!allowed) {
        fail(u"Unsupported Map Pin glyph"_s);
    }
    return glyph;
}

// Neither trimmed nor searched for control characters; only their type and length matter.
std::optional<QString> optionalText(const ChannelRecord& record, const QString& key,
                                    qsizetype maximumLength) {
    const std::optional<JSONValue> value = record.values.value(key);
    if (!value) {
        return std::nullopt;
    }
    // An empty text is kept as a present, empty value, unlike an empty glyph. The limit is
    // inclusive.
    std::optional<QString> result = stringValue(*value);
    if (!result || utf16Length(*result) > maximumLength) {
        fail(u"Invalid Map Pin "_s + key);
    }
    return result;
}

// The whole source text of a JSON number as a double. A value too small for a double reads as
// zero and one too large as infinite, as the standard conversion has it.
std::optional<double> doubleOf(QByteArrayView text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // from_chars leaves the value untouched here and does not tell too small from too large.
    // Reading again as long double settles it where that type has the wider range: 1e-400 narrows
    // to 0 and 1e400 to infinity, which coordinateOf then refuses.
    if (error == std::errc::result_out_of_range) {
        long double wide = 0;
        const auto [wideStop, wideError] = std::from_chars(begin, end, wide);
        if (wideError != std::errc() || wideStop != end) {
            return std::nullopt;
        }
        return static_cast<double>(wide);
    }
    // The number has to use up the whole text; a valid prefix such as the 12 of "12x" is not
    // accepted.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The position of a Map view's collection, or the failure.
std::size_t mapCollection(ChannelContractCheckContext& context, const ChannelView& view) {
    const std::optional<std::size_t> collection = context.startCollectionOf(view);
    // Once this passes, view.map is set, which resolvePresentation relies on when it reads the
    // opening view.
    if (view.kind != ChannelViewKind::map || !view.map || !collection) {
        fail(u"Map requires settings and an existing collection"_s);
    }
    return *collection;
}

[[noreturn]] void refusePlacement() {
    fail(u"Maps allow only resolved Map Pin record placements"_s);
}

double coordinateOf(const ChannelRecord& record, const QString& key, double bound) {
    const std::optional<JSONValue> value = record.values.value(key);
    const std::optional<double> number =
        value && value->isNumber() ? doubleOf(value->numberUTF8()) : std::nullopt;
    // Both ends are allowed, so latitude 90 passes and 90.5 fails. An absent value gets the same
    // message as a wrong one, unlike a title or colour.
    if (!number || !std::isfinite(*number) || *number < -bound || *number > bound) {
        fail(u"Invalid Map Pin "_s + key);
    }
    return *number;
}

} // namespace

const std::map<QString, QString>& ChannelMapResolver::pinFieldKeys() {
    static const std::map<QString, QString> keys = [] {
        std::map<QString, QString> table;
        // Filled from the schema table, so the mapping cannot drift from the keys the schema check
        // demands.
        for (const PinField& pinField : pinSchema()) {
            table.emplace(pinField.member, pinField.key);
        }
        return table;
    }();
    return keys;
}

void ChannelMapResolver::checkMapPinSchema(const ChannelObjectType& objectType) {
    manifestCheckCounters().schemaFieldComparisons += objectType.fields.size();
    if (!hasPinShape(objectType)) {
        fail(u"Map requires the exact Map Pin schema and display roles"_s);
    }
    // Fields are matched by key, so the order in which the object type lists them does not matter.
    // The null test must stay ahead of the reads through expected.
    for (const ChannelField& field : objectType.fields) {
        const PinField* expected = pinFieldWithKey(field.key);
        if (!expected || field.kind != expected->kind || field.required != expected->required ||
            field.configuration) {
            fail(u"Incompatible Map Pin field "_s + field.key);
        }
    }
}

ChannelMapPin ChannelMapResolver::resolvePin(const ChannelRecord& record,
                                             const QUuid& placementID) {
    ++manifestCheckCounters().recordResolutions;
    ChannelMapPin pin;
    pin.id = placementID;
    pin.recordID = record.id;
    pin.objectTypeID = record.objectTypeID;
    pin.objectTypeVersion = record.objectTypeVersion;
    // The order of these reads decides which failure is reported when several values are bad:
    // title, colours, glyph, other texts, then coordinates.
    pin.title = titleOf(record);
    pin.color = colourText(record, u"color"_s);
    pin.glyphColor = colourText(record, u"glyphColor"_s);
    if (!isHexColour(pin.color) || !isHexColour(pin.glyphColor)) {
        fail(u"Invalid Map Pin color"_s);
    }
    pin.glyph = glyphOf(record);
    pin.subtitle = optionalText(record, u"subtitle"_s, 300);
    pin.description = optionalText(record, u"description"_s, 20'000);
    pin.address = optionalText(record, u"address"_s, 1'000);
    pin.placeIdentifier = optionalText(record, u"placeId"_s, 500);
    pin.latitude = coordinateOf(record, u"latitude"_s, 90);
    pin.longitude = coordinateOf(record, u"longitude"_s, 180);
    return pin;
}

ChannelMapPresentation ChannelMapResolver::resolvePresentation(const ChannelSnapshot& snapshot,
                                                               const ChannelView& view) {
    // A new context for each call, so nothing established by an earlier check is reused here.
    ChannelContractCheckContext context(snapshot);
    const ChannelCollection& collection = snapshot.collections[mapCollection(context, view)];
    ChannelMapPresentation presentation{
        snapshot.channel.id, view.id, view.name, {}, view.map->openingView};
    presentation.pins.reserve(collection.placements.size());
    // Placements of one record share its pin but for the pin's id.
    std::unordered_set<const ChannelObjectType*> pinSchemas;
    // Keyed by the record's address, which identifies it only while the snapshot stays in place
    // and unchanged, as it does during this call.
    std::unordered_map<const ChannelRecord*, ChannelMapPin> pins;
    for (const ChannelPlacement& placement : collection.placements) {
        ++manifestCheckCounters().placementVisits;
        const std::optional<ChannelPlacedRecord> placed = placedRecord(placement, context.index());
        if (!placed) {
            refusePlacement();
        }
        // Inserted only after the check returns, since a failing schema throws before it is
        // remembered.
        if (!pinSchemas.contains(placed->objectType)) {
            checkMapPinSchema(*placed->objectType);
            pinSchemas.insert(placed->objectType);
        }
        auto pin = pins.find(placed->record);
        if (pin == pins.end()) {
            pin = pins.emplace(placed->record, resolvePin(*placed->record, placed->placement->id))
                      .first;
        }
        presentation.pins.push_back(pin->second);
        // The stored pin carries the id of the record's first placement, so each copy must be
        // given its own; otherwise two placements of one record would share an id.
        presentation.pins.back().id = placed->placement->id;
    }
    return presentation;
}

void ChannelMapResolver::checkPresentation(ChannelContractCheckContext& context,
                                           const ChannelView& view) {
    using Check = ChannelContractCheckContext::Check;
    // Runs before the mark is consulted because the settings belong to the view, while the mark
    // belongs to the collection: a second view of a checked collection must still have settings of
    // its own.
    const std::size_t collection = mapCollection(context, view);
    ChannelCheckMarks& checkedViews = context.marks(Check::mapView);
    if (checkedViews.passed(collection)) {
        return;
    }
    ChannelCheckMarks& pinSchemas = context.marks(Check::pinSchema);
    ChannelCheckMarks& pins = context.marks(Check::pinRecord);
    const ChannelPlacedRecords& placed = context.placedRecords(collection);
    for (const ChannelPlacedRecords::Entry& entry : placed.records) {
        ++manifestCheckCounters().placementVisits;
        if (!pinSchemas.passed(entry.objectType)) {
            checkMapPinSchema(*entry.placed.objectType);
            pinSchemas.markPassed(entry.objectType);
        }
        if (!pins.passed(entry.record)) {
            // A pin's id takes no part in its rules.
            resolvePin(*entry.placed.record, entry.placed.placement->id);
            pins.markPassed(entry.record);
        }
    }
    // Tested after the loop, so a bad schema or pin among the listed records is reported ahead of
    // the unresolved placement.
    if (placed.endsUnresolved) {
        refusePlacement();
    }
    // Set last, so a collection counts as checked only when all its placements have passed.
    checkedViews.markPassed(collection);
}

ChannelMapRegion ChannelMapResolver::fittingRegion(const std::vector<ChannelMapPin>& pins) {
    if (pins.empty()) {
        return ChannelMapRegion::world();
    }
    std::vector<double> longitudes;
    longitudes.reserve(pins.size());
    for (const ChannelMapPin& pin : pins) {
        // Moves longitudes to 0 up to 360, so pins at 170 and -170 become 170 and 190, neighbours
        // 20 degrees apart. It also makes -180 and 180 the same place.
        longitudes.push_back(pin.longitude < 0 ? pin.longitude + 360 : pin.longitude);
    }
    std::sort(longitudes.begin(), longitudes.end());

    // The widest stretch without pins, going east; the region is everything else. The last gap
    // wraps around to the first pin, so pins on both sides of the date line stay together.
    double largestGap = -std::numeric_limits<double>::infinity();
    double start = longitudes.front();
    for (std::size_t i = 0; i < longitudes.size(); ++i) {
        const double next =
            i + 1 < longitudes.size() ? longitudes[i + 1] : longitudes.front() + 360;
        const double gap = next - longitudes[i];
        // Strictly greater, so the first of equal gaps wins: pins at 0 and 180 leave two gaps of
        // 180, and the region starts at 180 and runs east to 0.
        if (gap > largestGap) {
            largestGap = gap;
            // The region begins at the pin after the gap. For 170 and 190 the wrapping gap is 530
            // - 190 = 340, and fmod brings 530 back to 170.
            start = std::fmod(next, 360);
        }
    }
    // A single pin leaves a gap of about 360, and rounding could push the difference below zero,
    // hence the clamp.
    const double longitudeSpan = std::max(0.0, 360 - largestGap);
    double longitudeCentre = std::fmod(0.5 * longitudeSpan + start, 360);
    // Returns the centre to the signed range. Pins at 170 and -170 give 10 + 170 = 180, which
    // stays; a centre of 190 would become -170.
    if (longitudeCentre > 180) {
        longitudeCentre -= 360;
    }

    // Latitude does not wrap, so the extremes suffice: 10 and 20 give centre 15 and delta 10.
    // Dereferencing them needs at least one pin, which the early return ensures.
    const auto [south, north] = std::minmax_element(
        pins.begin(), pins.end(),
        [](const ChannelMapPin& a, const ChannelMapPin& b) { return a.latitude < b.latitude; });
    return ChannelMapRegion{(south->latitude + north->latitude) / 2, longitudeCentre,
                            std::max(north->latitude - south->latitude, minimumDelta),
                            std::max(longitudeSpan, minimumDelta)};
}

} // namespace orrisweave
