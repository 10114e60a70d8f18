/*
 * Tests the snapshot validator by starting from a snapshot it accepts, breaking one or two rules,
 * and expecting a particular error. The table-driven tests hand lists of cases to expectRefusals,
 * which builds a fresh complete snapshot per case, applies the mutation and validates under the
 * chosen limits. Named mutations are shared by the single-fault table and the ordering table,
 * where paired faults show which check runs first. Later tests vary the schema version, the limits
 * or the nesting of collections, and set refusals beside close variants that must pass. No mutable
 * state is shared between tests.
 */
#include "core/model/decoding/channel_snapshot_validator.h"
#include "tests/support/complete_snapshot.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace model_test;

using Mutation = std::function<void(ChannelSnapshot&)>;

// One row of a refusal table. The mutation must leave the snapshot broken, since a row that still
// validates fails the test; `expected` holds the whole error, so a refusal for another reason does
// not count as a pass.
struct Case {
    const char* name;
    Mutation mutate;
    ChannelContractError expected;
};

// No length is passed to fromUtf16, so the message is read up to its terminating zero; a literal
// with U+0000 inside would be cut short there.
ChannelContractError invalid(const char16_t* message) {
    return ChannelContractError::invalidManifest(QString::fromUtf16(message));
}

// Limits use a different error kind from broken rules, so a count that is too high cannot be
// confused with a malformed manifest even if the wording were alike.
ChannelContractError limit(const char16_t* message) {
    return ChannelContractError::resourceLimitExceeded(QString::fromUtf16(message));
}

// The standard limits are the default so that only the tests about limits need to name them.
void validate(const ChannelSnapshot& snapshot,
              const ChannelClientLimits& limits = ChannelClientLimits::standard()) {
    ChannelSnapshotValidator::validateSnapshot(snapshot, limits);
}

// Runs every row under the same limits. Rows are independent because none sees the edits of the
// row before it.
void expectRefusals(const std::vector<Case>& cases,
                    const ChannelClientLimits& limits = ChannelClientLimits::standard()) {
    for (const Case& c : cases) {
        // Failures inside the shared loop would all point at the same line, so the trace adds the
        // row's name to tell them apart.
        SCOPED_TRACE(c.name);
        ChannelSnapshot snapshot = completeSnapshot();
        // The mutation runs outside the checked lambda. An exception from a helper such as byID
        // therefore surfaces as a broken test instead of being taken for a refusal by the
        // validator.
        c.mutate(snapshot);
        expectContractError([&] { validate(snapshot, limits); }, c.expected);
    }
}

// The element of `list` with the id; the test is wrong when there is none.
template <typename T> T& byID(std::vector<T>& list, const QUuid& id) {
    // Takes the first match, so after a mutation that duplicates an id the later element cannot be
    // reached through this lookup.
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const T& element) { return element.id == id; });
    if (found == list.end()) {
        // Without this throw the end iterator would be dereferenced, which is undefined behavior,
        // and a mistyped id could go unnoticed.
        throw std::logic_error("no element with that id");
    }
    return *found;
}

// The reference points into the vector, so it must not be kept across a push_back or erase on the
// same list. The three lookups below have the same restriction.
ChannelView& viewOf(ChannelSnapshot& s, const QUuid& id) {
    return byID(s.views, id);
}
ChannelObjectType& typeOf(ChannelSnapshot& s, const QUuid& id) {
    return byID(s.objectTypes, id);
}
ChannelRecord& recordOf(ChannelSnapshot& s, const QUuid& id) {
    return byID(s.records, id);
}
ChannelCollection& collectionOf(ChannelSnapshot& s, const QUuid& id) {
    return byID(s.collections, id);
}

// --- single faults: each rule, with its own message ---

void blankChannelSlug(ChannelSnapshot& s) {
    // The slug is not empty but holds a space, a newline and a tab, so a check for emptiness alone
    // would let it through.
    s.channel.slug = u" \n\t"_s;
}
// Covers blanks outside ASCII: a line separator, a plain space and a no-break space together must
// still count as no name.
void blankChannelName(ChannelSnapshot& s) {
    s.channel.name = u"\u2028 \u00A0"_s;
}
// Overwrites an id instead of adding a view, so the view count stays the same and only uniqueness
// is broken. It needs at least eight views in the complete snapshot.
void duplicateViewID(ChannelSnapshot& s) {
    s.views[7].id = s.views[0].id;
}
// The handle is well formed, being lower-case letters only, so the refusal comes from the word
// itself being reserved and not from its spelling.
void reservedOwner(ChannelSnapshot& s) {
    s.channel.ownerHandle = u"support"_s;
}
void duplicateCollectionID(ChannelSnapshot& s) {
    s.collections.push_back(makeCollection(ids::shelf, {}));
}
// The copy carries valid values for an existing type, which leaves the repeated id as the only
// fault for the validator to report.
void duplicateRecordID(ChannelSnapshot& s) {
    s.records.push_back(makeRecord(ids::book, ids::bookType, bookValues()));
}
void blankSecondViewName(ChannelSnapshot& s) {
    s.views[1].name = u"  "_s;
}
void browseWithoutStart(ChannelSnapshot& s) {
    s.views[0].startCollectionID = std::nullopt;
}
void blankTypeKey(ChannelSnapshot& s) {
    s.objectTypes[0].key = u" "_s;
}
void blankRecordSlug(ChannelSnapshot& s) {
    s.records[0].slug = u""_s;
}
// Points the url binding at a key that another binding of the view already uses. Each binding is
// still nonempty, so this exercises the distinctness half of the rule.
void duplicateDownloadBindings(ChannelSnapshot& s) {
    viewOf(s, ids::downloadsView).downloadFields->url = u"name"_s;
}
void eventsWithoutBindings(ChannelSnapshot& s) {
    viewOf(s, ids::eventsView).eventFields = std::nullopt;
}
// The book and the journal both exist and the placement number is a fresh one, so the placement is
// sound in general and breaks only what a Publication view demands of its collection.
void bookInJournal(ChannelSnapshot& s) {
    collectionOf(s, ids::journal)
        .placements.push_back(ChannelPlacement::record(placementID(50), ids::book));
}
void mapWithoutSettings(ChannelSnapshot& s) {
    viewOf(s, ids::mapView).map = std::nullopt;
}
// U+3000 is the ideographic space, another non-ASCII character that has to be treated as blank.
void blankCollectionSlug(ChannelSnapshot& s) {
    s.collections[0].slug = u"\u3000"_s;
}
// Placing the same pin a second time is not the fault: the limits test below does so with a fresh
// id and gets past the placement checks. Only the reuse of number 1, in a different collection, is
// refused.
void duplicatePlacementID(ChannelSnapshot& s) {
    collectionOf(s, ids::places)
        .placements.push_back(ChannelPlacement::record(placementID(1), ids::pin));
}
// Collections 90 and 91 place each other and nothing else places them. Each has exactly one
// parent, so the one-parent rule stays quiet, and a search that only walks down from views would
// never meet the loop.
void unreachableCycle(ChannelSnapshot& s) {
    s.collections.push_back(
        makeCollection(uuid(90), {ChannelPlacement::collection(placementID(90), uuid(91))}));
    s.collections.push_back(
        makeCollection(uuid(91), {ChannelPlacement::collection(placementID(91), uuid(90))}));
}
// An empty collection that no view starts from and no placement names; it is valid in itself and
// fails only on reachability.
void unreachableCollection(ChannelSnapshot& s) {
    s.collections.push_back(makeCollection(uuid(92), {}));
}
// The record is valid and its type exists, so nothing but the absence of a placement can cause the
// refusal.
void unplacedRecord(ChannelSnapshot& s) {
    s.records.push_back(makeRecord(uuid(93), ids::bookType, bookValues()));
}
// Version 2 makes the pair of id and version new, so the uniqueness rule passes. No record refers
// to that version, which leaves the unused type as the only fault.
void unusedType(ChannelSnapshot& s) {
    ChannelObjectType second = bookType();
    second.version = 2;
    s.objectTypes.push_back(second);
}

// The baseline for the whole suite: if the complete snapshot were refused, the refusal cases would
// say nothing about their own mutations.
TEST(ChannelSnapshotValidatorTest, AcceptsACompleteChannel) {
    const ChannelSnapshot snapshot = completeSnapshot();
    EXPECT_NO_THROW(validate(snapshot));
}

TEST(ChannelSnapshotValidatorTest, RefusesEachBrokenRuleWithItsMessage) {
    // Some rules apply only from a given schema version. The Map Pin rows need the complete
    // snapshot to declare version 9 or later, as the version test below shows that version 8 does
    // not judge pins.
    expectRefusals({
        {"blank channel slug", blankChannelSlug, invalid(u"channel.slug must not be blank")},
        {"blank channel name", blankChannelName, invalid(u"channel.name must not be blank")},
        {"channel name holding U+0000",
         [](ChannelSnapshot& s) { s.channel.name = u"Before"_s + QChar(0) + u"after"_s; },
         invalid(u"channel.name must not contain the character U+0000")},
        {"duplicate view id", duplicateViewID, invalid(u"view identities must be unique")},
        {"reserved owner", reservedOwner,
         invalid(u"Channel Home requires a public owner handle and valid creation/update "
                 u"timestamps")},
        {"duplicate collection id", duplicateCollectionID,
         invalid(u"collection identities must be unique")},
        {"duplicate record id", duplicateRecordID, invalid(u"record identities must be unique")},
        {"blank view name", blankSecondViewName, invalid(u"view.name must not be blank")},
        {"browse without start", browseWithoutStart,
         invalid(u"view.startCollectionId must reference a collection")},
        {"browse with a missing start",
         [](ChannelSnapshot& s) { s.views[0].startCollectionID = uuid(99); },
         invalid(u"view.startCollectionId must reference a collection")},
        {"search endpoint in upper case",
         [](ChannelSnapshot& s) {
             // Changes only the letter case, which shows that the endpoint is compared exactly.
             // The dereference relies on the search view of the complete snapshot having its
             // binding.
             auto& search = viewOf(s, ids::searchView).search;
             search->endpoint = search->endpoint.toUpper();
         },
         invalid(u"Search endpoint must match its Channel and interface")},
        {"search endpoint with a trailing slash",
         [](ChannelSnapshot& s) { viewOf(s, ids::searchView).search->endpoint += u"/"_s; },
         invalid(u"Search endpoint must match its Channel and interface")},
        {"search with a start collection",
         [](ChannelSnapshot& s) { viewOf(s, ids::searchView).startCollectionID = ids::shelf; },
         invalid(u"Search endpoint must match its Channel and interface")},
        {"search without its binding",
         [](ChannelSnapshot& s) { viewOf(s, ids::searchView).search = std::nullopt; },
         invalid(u"Search endpoint must match its Channel and interface")},
        {"content page with download bindings and a bad resource",
         [](ChannelSnapshot& s) {
             // Two faults on purpose: stray download bindings and a relative href. The expected
             // descriptor message shows that the shape of the view is judged before its resource
             // address.
             ChannelView& page = viewOf(s, ids::contentPageView);
             page.downloadFields = ChannelDownloadFields{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
             page.content->href = u"relative.html"_s;
         },
         invalid(u"Invalid Content Page descriptor")},
        {"content page without content",
         [](ChannelSnapshot& s) { viewOf(s, ids::contentPageView).content = std::nullopt; },
         invalid(u"Invalid Content Page descriptor")},
        {"content page with an unsafe resource",
         [](ChannelSnapshot& s) {
             // An href beginning with two slashes looks like a rooted path, but URL resolution
             // reads what follows as a host name, so a test for a leading slash would not be
             // enough.
             viewOf(s, ids::contentPageView).content->href = u"//elsewhere.example/x"_s;
         },
         invalid(u"Content Page requires a safe HTML resource href")},
        {"blank unsupported view name",
         [](ChannelSnapshot& s) {
             // Unsupported views may carry otherwise meaningless settings, as a later test shows,
             // yet the name rule still applies to them. This row guards against skipping such
             // views entirely.
             s.views.push_back(makeView(uuid(60), ChannelViewKind::unsupported, std::nullopt));
             s.views.back().name = u" "_s;
         },
         invalid(u"view.name must not be blank")},
        {"blank object type key", blankTypeKey, invalid(u"objectType.key must not be blank")},
        {"blank object type name", [](ChannelSnapshot& s) { s.objectTypes[1].name = u"\r"_s; },
         invalid(u"objectType.name must not be blank")},
        {"version 0", [](ChannelSnapshot& s) { s.objectTypes[1].version = 0; },
         invalid(u"objectType.version must be positive")},
        {"same identity twice", [](ChannelSnapshot& s) { s.objectTypes.push_back(bookType()); },
         invalid(u"object-type identities must be unique by ID and version")},
        {"title role on a long text field",
         [](ChannelSnapshot& s) { typeOf(s, ids::bookType).display.titleField = u"blurb"_s; },
         invalid(u"display.titleField must reference a text field")},
        {"map pin schema without its subtitle role",
         [](ChannelSnapshot& s) { typeOf(s, ids::pinType).display.subtitleField.reset(); },
         invalid(u"Map requires the exact Map Pin schema and display roles")},
        {"event schema without its link role",
         [](ChannelSnapshot& s) {
             typeOf(s, ids::eventType).display.primaryActionURLField.reset();
         },
         invalid(u"Event schema must retain the v6 keys, kinds, required settings and display "
                 u"roles")},
        {"blank record slug", blankRecordSlug, invalid(u"record.slug must not be blank")},
        {"record of a missing version",
         [](ChannelSnapshot& s) { recordOf(s, ids::book).objectTypeVersion = 2; },
         invalid(u"a record references a missing object-type version")},
        {"integer written as a decimal",
         [](ChannelSnapshot& s) { setValue(recordOf(s, ids::book), u"pages"_s, num(u"1.0")); },
         invalid(u"an integer field has an invalid value")},
        {"image over http",
         [](ChannelSnapshot& s) {
             // The one row expecting the URL error kind: the error carries the offending address
             // instead of a fixed message.
             setValue(recordOf(s, ids::book), u"cover"_s, str(u"http://example.com/a.jpg"));
         },
         ChannelContractError::unsafeURL(u"http://example.com/a.jpg"_s)},
        {"optional null from version 6",
         [](ChannelSnapshot& s) {
             // An explicit null is not the same as leaving the value out. From version 6 an
             // optional field without a value has to be omitted.
             setValue(recordOf(s, ids::book), u"blurb"_s, JSONValue::null());
         },
         invalid(u"v6 optional values must be omitted")},
        {"pin of a named color",
         [](ChannelSnapshot& s) { setValue(recordOf(s, ids::pin), u"color"_s, str(u"green")); },
         invalid(u"Invalid Map Pin color")},
        {"event ending before it starts",
         [](ChannelSnapshot& s) {
             setValue(recordOf(s, ids::event), u"endAt"_s, str(u"2024-05-01T07:00:00Z"));
         },
         invalid(u"Event end must be strictly after start")},
        {"unpublished post",
         [](ChannelSnapshot& s) {
             setValue(recordOf(s, ids::post), u"published"_s, JSONValue::boolean(false));
         },
         invalid(u"Public posts must be published")},
        {"download bindings naming one field twice", duplicateDownloadBindings,
         invalid(u"Download bindings must be distinct nonempty field keys")},
        {"events without bindings", eventsWithoutBindings,
         invalid(u"Events requires explicit bindings and a collection")},
        {"a book on the calendar",
         [](ChannelSnapshot& s) {
             // The placement resolves to a real record, but the record is a book, so the Events
             // contract refuses it although the general placement rules would not.
             collectionOf(s, ids::calendar)
                 .placements.push_back(ChannelPlacement::record(placementID(51), ids::book));
         },
         invalid(u"Events must be flat record placements of Event schemas")},
        {"a book in the journal", bookInJournal,
         invalid(u"Publication placements must reference published posts")},
        {"map without settings", mapWithoutSettings,
         invalid(u"Map requires settings and an existing collection")},
        {"a link on the map",
         [](ChannelSnapshot& s) {
             // Title and address are valid here, so the external placement is acceptable in
             // general; a map refuses it because it is not a record placement.
             collectionOf(s, ids::places)
                 .placements.push_back(ChannelExternalPlacement{placementID(52), u"Link"_s,
                                                                std::nullopt, std::nullopt,
                                                                url(u"https://example.com/"_s)});
         },
         invalid(u"Maps allow only resolved Map Pin record placements")},
        {"blank collection slug", blankCollectionSlug,
         invalid(u"collection.slug must not be blank")},
        {"blank collection name", [](ChannelSnapshot& s) { s.collections[2].name = u""_s; },
         invalid(u"collection.name must not be blank")},
        {"duplicate placement id", duplicatePlacementID,
         invalid(u"placement IDs must be unique across a Channel")},
        {"placement of a missing collection",
         [](ChannelSnapshot& s) {
             s.collections[1].placements.push_back(
                 ChannelPlacement::collection(placementID(53), uuid(99)));
         },
         invalid(u"a placement references a missing collection")},
        {"collection placed twice in one parent",
         [](ChannelSnapshot& s) {
             // The parent is the same one as before, but the rule counts placements and not
             // distinct parents, so a second placement in one collection is refused as well.
             s.collections[0].placements.push_back(
                 ChannelPlacement::collection(placementID(54), ids::favorites));
         },
         invalid(u"a collection cannot have multiple parent placements")},
        {"placement of a missing record",
         [](ChannelSnapshot& s) {
             s.collections[1].placements.push_back(
                 ChannelPlacement::record(placementID(55), uuid(99)));
         },
         invalid(u"a placement references a missing record")},
        {"blank external title",
         [](ChannelSnapshot& s) {
             // Replaces an existing slot, so the number of placements is unchanged. The title
             // consists of U+2029 alone, the paragraph separator, which counts as blank.
             s.collections[0].placements[2] =
                 ChannelExternalPlacement{placementID(3), u"\u2029"_s, std::nullopt, std::nullopt,
                                          url(u"https://example.com/p"_s)};
         },
         invalid(u"external placement title must not be blank")},
        {"collection that places itself",
         [](ChannelSnapshot& s) {
             // The shortest possible cycle. The shelf gains itself as its single parent, so the
             // loop is reported and not a second parent.
             collectionOf(s, ids::shelf)
                 .placements.push_back(ChannelPlacement::collection(placementID(56), ids::shelf));
         },
         invalid(u"collection placements contain a cycle")},
        {"unreachable cycle", unreachableCycle, invalid(u"collection placements contain a cycle")},
        {"unreachable collection", unreachableCollection,
         invalid(u"all published collections must be reachable from a view entry point")},
        {"unplaced record", unplacedRecord,
         invalid(u"all published records must be reachable through a placement")},
        {"unused object type", unusedType,
         invalid(u"all published object types must be used by a record")},
    });
}

// Each case breaks two rules; the one that runs first decides the message.
TEST(ChannelSnapshotValidatorTest, ReportsTheFirstRuleInOrderWhenTwoAreBroken) {
    // The parameter names refer to the order of the checks, not of the edits. The fault expected
    // to be reported is applied last, so the order in which the snapshot was edited cannot explain
    // the result.
    const auto both = [](Mutation earlier, Mutation later) {
        // The capture must be by value: the returned lambda is called after `both` has returned,
        // when references to its parameters would dangle.
        return [=](ChannelSnapshot& s) {
            later(s);
            earlier(s);
        };
    };
    // Grows the list to 101, one above the standard limit of 100. The id is derived from the
    // current size, so it changes on each pass: with 8 views to begin with, the added ids run from
    // 208 to 300.
    const auto tooManyViews = [](ChannelSnapshot& s) {
        while (s.views.size() < 101) {
            s.views.push_back(makeView(uuid(200 + static_cast<uint>(s.views.size())),
                                       ChannelViewKind::unsupported, std::nullopt));
        }
    };
    // Swapping the two views makes list order and contract order disagree. The Download error is
    // still expected first, so the contracts run in a fixed order of kinds. The two faults are
    // found by id and are unaffected by the swap.
    const auto eventsFirst = [](ChannelSnapshot& s) {
        std::swap(s.views[2], s.views[3]); // Events now precedes Downloads
        eventsWithoutBindings(s);
        duplicateDownloadBindings(s);
    };
    // Most neighboring rows share a rule, so together they pin one sequence from the counts down
    // to unused object types. When a check is moved or added, the rows on either side of it are
    // the ones to revisit.
    expectRefusals({
        {"view count, then channel name", both(tooManyViews, blankChannelName),
         limit(u"views count exceeds 100")},
        {"slug, then name", both(blankChannelSlug, blankChannelName),
         invalid(u"channel.slug must not be blank")},
        {"name, then view ids", both(blankChannelName, duplicateViewID),
         invalid(u"channel.name must not be blank")},
        {"view ids, then home", both(duplicateViewID, reservedOwner),
         invalid(u"view identities must be unique")},
        {"home, then collection ids", both(reservedOwner, duplicateCollectionID),
         invalid(u"Channel Home requires a public owner handle and valid creation/update "
                 u"timestamps")},
        {"collection ids, then record ids", both(duplicateCollectionID, duplicateRecordID),
         invalid(u"collection identities must be unique")},
        {"record ids, then a view", both(duplicateRecordID, browseWithoutStart),
         invalid(u"record identities must be unique")},
        {"first view, then second view", both(browseWithoutStart, blankSecondViewName),
         invalid(u"view.startCollectionId must reference a collection")},
        {"a view, then an object type", both(blankSecondViewName, blankTypeKey),
         invalid(u"view.name must not be blank")},
        {"an object type, then a record", both(blankTypeKey, blankRecordSlug),
         invalid(u"objectType.key must not be blank")},
        {"a record, then a contract", both(blankRecordSlug, duplicateDownloadBindings),
         invalid(u"record.slug must not be blank")},
        {"Downloads before Events whatever the view order", eventsFirst,
         invalid(u"Download bindings must be distinct nonempty field keys")},
        {"Events before Publication", both(eventsWithoutBindings, bookInJournal),
         invalid(u"Events requires explicit bindings and a collection")},
        {"Publication before Map", both(bookInJournal, mapWithoutSettings),
         invalid(u"Publication placements must reference published posts")},
        {"a contract, then a collection", both(mapWithoutSettings, blankCollectionSlug),
         invalid(u"Map requires settings and an existing collection")},
        {"a collection, then the graph", both(blankCollectionSlug, unreachableCycle),
         invalid(u"collection.slug must not be blank")},
        {"a cycle, then reachability", both(unreachableCycle, unreachableCollection),
         invalid(u"collection placements contain a cycle")},
        {"collections, then records", both(unreachableCollection, unplacedRecord),
         invalid(u"all published collections must be reachable from a view entry point")},
        {"records, then object types", both(unplacedRecord, unusedType),
         invalid(u"all published records must be reachable through a placement")},
    });
}

TEST(ChannelSnapshotValidatorTest, ChecksListLimitsInOrderAndCountsPlacementsLast) {
    ChannelClientLimits limits = ChannelClientLimits::standard();
    // The limits from here on equal the counts in the complete snapshot, so one extra element is
    // enough to exceed any of them. Adding content to the complete snapshot means raising the
    // matching number here.
    limits.maximumViews = 8;
    limits.maximumObjectTypes = 5;
    limits.maximumRecords = 5;
    limits.maximumCollections = 6;
    limits.maximumFieldsPerObjectType = 16;
    limits.maximumPlacements = 8;
    {
        const ChannelSnapshot exact = completeSnapshot(); // every count equals its limit
        // Limits are inclusive: a count equal to its limit passes.
        EXPECT_NO_THROW(validate(exact, limits));
    }
    // Exceeds two limits at once: 7 collections against 6, and 9 placements against 8. The
    // collection count is expected to win, so placements must be counted later. The new collection
    // is placed, which keeps reachability out of the picture.
    const auto extraCollection = [](ChannelSnapshot& s) {
        collectionOf(s, ids::favorites)
            .placements.push_back(ChannelPlacement::collection(placementID(60), uuid(94)));
        s.collections.push_back(makeCollection(uuid(94), {}));
    };
    expectRefusals(
        {
            {"views", [](ChannelSnapshot& s) { s.views.push_back(s.views[0]); },
             limit(u"views count exceeds 8")},
            {"object types then records",
             [](ChannelSnapshot& s) {
                 // Both lists grow to 6 against a limit of 5, and both copies repeat an existing
                 // identity. Object types are reported, so counts come before uniqueness and types
                 // are counted before records, whichever was added first.
                 s.records.push_back(s.records[0]);
                 s.objectTypes.push_back(s.objectTypes[0]);
             },
             limit(u"object types count exceeds 5")},
            {"records then collections",
             [](ChannelSnapshot& s) {
                 // The same approach one step later: 7 collections and 6 records are both too
                 // many, and records are reported first.
                 s.collections.push_back(s.collections[0]);
                 s.records.push_back(s.records[0]);
             },
             limit(u"records count exceeds 5")},
            {"collections", extraCollection, limit(u"collections count exceeds 6")},
            {"fields per object type",
             [](ChannelSnapshot& s) {
                 ChannelObjectType& event = typeOf(s, ids::eventType);
                 // The Event type already has the full 16 fields, so this optional one is the
                 // seventeenth. It is the limit that is reported and not a fault in the schema.
                 event.fields.push_back(makeField(u"extra", ChannelFieldKind::text, false));
             },
             limit(u"fields per object type count exceeds 16")},
            {"placements after the placements' own checks",
             [](ChannelSnapshot& s) {
                 // The ninth placement is valid in itself, with a fresh id and an existing record,
                 // so only the total of 8 is exceeded.
                 collectionOf(s, ids::places)
                     .placements.push_back(ChannelPlacement::record(placementID(61), ids::pin));
             },
             limit(u"placements count exceeds 8")},
            {"a duplicate placement id before the placement count",
             [](ChannelSnapshot& s) {
                 // Also a ninth placement, but with a repeated id. The id error wins, which shows
                 // that placements are examined one by one before their total is compared with the
                 // limit.
                 collectionOf(s, ids::places)
                     .placements.push_back(ChannelPlacement::record(placementID(1), ids::pin));
             },
             invalid(u"placement IDs must be unique across a Channel")},
            {"placement count before the graph",
             [](ChannelSnapshot& s) {
                 collectionOf(s, ids::places)
                     .placements.push_back(ChannelPlacement::record(placementID(62), ids::pin));
                 unreachableCollection(s);
             },
             limit(u"collections count exceeds 6")},
        },
        limits);

    // Checks the boundary of the standard limits themselves: 101 views fail, and removing the last
    // one leaves 100, which pass. Unsupported views serve as filler because they need no start
    // collection or bindings.
    ChannelSnapshot hundredAndOne = completeSnapshot();
    while (hundredAndOne.views.size() < 101) {
        hundredAndOne.views.push_back(makeView(uuid(300 + uint(hundredAndOne.views.size())),
                                               ChannelViewKind::unsupported, std::nullopt));
    }
    expectContractError([&] { validate(hundredAndOne); }, limit(u"views count exceeds 100"));
    hundredAndOne.views.pop_back();
    EXPECT_NO_THROW(validate(hundredAndOne));
}

TEST(ChannelSnapshotValidatorTest, JudgesTheChannelHomeFromVersionFour) {
    // One message covers the owner handle and both timestamps, so the refusals in this test differ
    // only in what triggers them.
    const QString home = u"Channel Home requires a public owner handle and valid creation/update "
                         u"timestamps"_s;
    struct HandleCase {
        const char16_t* handle;
        bool accepted;
    };
    // Accepted handles use lower-case letters and digits with single hyphens inside. The refused
    // ones have a capital, a doubled, leading or trailing hyphen, a reserved word, no characters,
    // an accented letter or a space.
    const HandleCase handles[] = {
        {u"my-channel", true}, {u"a1", true},          {u"Admin", false},   {u"my--channel", false},
        {u"-lead", false},     {u"trail-", false},     {u"support", false}, {u"", false},
        {u"caf\u00E9", false}, {u"my channel", false},
    };
    for (const HandleCase& c : handles) {
        SCOPED_TRACE(QString::fromUtf16(c.handle).toStdString());
        ChannelSnapshot s = completeSnapshot();
        s.channel.ownerHandle = QString::fromUtf16(c.handle);
        if (c.accepted) {
            EXPECT_NO_THROW(validate(s));
        } else {
            expectContractError([&] { validate(s); }, ChannelContractError::invalidManifest(home));
        }
    }
    // The length limit is inclusive: 50 characters pass and 51 are refused. Both handles use only
    // the letter a, so length is the only difference.
    ChannelSnapshot fifty = completeSnapshot();
    fifty.channel.ownerHandle = QString(50, u'a');
    EXPECT_NO_THROW(validate(fifty));
    fifty.channel.ownerHandle = QString(51, u'a');
    expectContractError([&] { validate(fifty); }, ChannelContractError::invalidManifest(home));

    const std::vector<Case> timestamps = {
        {"no owner", [](ChannelSnapshot& s) { s.channel.ownerHandle.reset(); },
         ChannelContractError::invalidManifest(home)},
        {"no creation", [](ChannelSnapshot& s) { s.channel.createdAt.reset(); },
         ChannelContractError::invalidManifest(home)},
        {"no update", [](ChannelSnapshot& s) { s.channel.updatedAt.reset(); },
         ChannelContractError::invalidManifest(home)},
        {"created after updated",
         [](ChannelSnapshot& s) {
             // One millisecond is enough to put creation after the update, so the comparison must
             // not be rounded to whole seconds.
             s.channel.createdAt = s.channel.updatedAt->addingSeconds(0.001);
         },
         ChannelContractError::invalidManifest(home)},
    };
    expectRefusals(timestamps);
    // Equal times are allowed, as for a channel that has not been changed since it was created.
    ChannelSnapshot equal = completeSnapshot();
    equal.channel.createdAt = equal.channel.updatedAt;
    EXPECT_NO_THROW(validate(equal));
}

// Builds the smallest channel with a valid Home and no content. No default view is set, which
// matters before version 4. Equal timestamps satisfy the rule on their order.
ChannelSnapshot homeOnly(std::int64_t version) {
    ChannelSnapshot s;
    s.schemaVersion = version;
    s.channel.id = ids::channel;
    s.channel.slug = u"home"_s;
    s.channel.name = u"Home"_s;
    s.channel.ownerHandle = u"owner"_s;
    s.channel.createdAt = Instant::fromSecondsSince1970(1'700'000'000);
    s.channel.updatedAt = s.channel.createdAt;
    return s;
}

TEST(ChannelSnapshotValidatorTest, AcceptsHomeOnlyChannelsFromVersionFourOnly) {
    ChannelSnapshot four = homeOnly(4);
    EXPECT_NO_THROW(validate(four));
    // The record's type is not in the snapshot either, yet the Home-only message is expected: once
    // there are no views, any content is refused before its references are looked at.
    four.records.push_back(makeRecord(ids::book, ids::bookType, bookValues()));
    expectContractError([&] { validate(four); },
                        invalid(u"a Home-only Channel must have empty content arrays"));

    // The same empty channel one version earlier. Version 3 has no Home-only form, so at least one
    // view is required, and the steps below repair one fault at a time until the snapshot passes.
    ChannelSnapshot three = homeOnly(3);
    expectContractError([&] { validate(three); },
                        invalid(u"a Channel must contain at least one view"));
    three.views.push_back(makeView(ids::browseView, ChannelViewKind::unsupported, std::nullopt));
    expectContractError([&] { validate(three); },
                        invalid(u"channel.defaultViewId must reference a view"));
    // A default that names no existing view gets the same message as having no default at all.
    three.channel.defaultViewID = uuid(99);
    expectContractError([&] { validate(three); },
                        invalid(u"channel.defaultViewId must reference a view"));
    three.channel.defaultViewID = ids::browseView;
    three.channel.ownerHandle = u"Not A Handle"_s; // no Home rule before version 4
    EXPECT_NO_THROW(validate(three));
}

// Places a collection that no view reaches any more under the Browse start.
void placeUnderShelf(ChannelSnapshot& s, const QUuid& collection, uint placement) {
    // Removing a view would otherwise leave its collection unreachable, and that error would hide
    // the rule under test. The placement number must be unused, and the collection must not have a
    // parent already.
    collectionOf(s, ids::shelf)
        .placements.push_back(ChannelPlacement::collection(placementID(placement), collection));
}

// An id that matches nothing is silently accepted here, unlike in byID, so a wrong id would leave
// the view in place.
void removeView(ChannelSnapshot& s, const QUuid& id) {
    std::erase_if(s.views, [&](const ChannelView& v) { return v.id == id; });
}

TEST(ChannelSnapshotValidatorTest, AppliesVersionRulesFromTheirVersionOn) {
    // Optional JSON null: refused from version 6 only.
    ChannelSnapshot five = completeSnapshot();
    five.schemaVersion = 5;
    // The single-fault table refuses the same null in the complete snapshot, so the lower version
    // is what makes it acceptable here.
    setValue(recordOf(five, ids::book), u"blurb"_s, JSONValue::null());
    EXPECT_NO_THROW(validate(five));

    // Unpublished posts: refused from version 8 only. The Publication contract wants published
    // posts of its own, so the post moves to a Browse collection.
    ChannelSnapshot seven = completeSnapshot();
    seven.schemaVersion = 7;
    setValue(recordOf(seven, ids::post), u"published"_s, JSONValue::boolean(false));
    removeView(seven, ids::publicationView);
    placeUnderShelf(seven, ids::journal, 70);
    EXPECT_NO_THROW(validate(seven));
    // Only the version changes between the two calls, so the refusal can come from nothing but the
    // rule that starts at version 8.
    seven.schemaVersion = 8;
    expectContractError([&] { validate(seven); }, invalid(u"Public posts must be published"));

    // Event records and schemas are judged from version 6 only.
    ChannelSnapshot earlyEvents = completeSnapshot();
    earlyEvents.schemaVersion = 5;
    // Two faults are planted together, a schema without its link role and an event that ends
    // before it starts. Version 5 must overlook both.
    typeOf(earlyEvents, ids::eventType).display.primaryActionURLField.reset();
    setValue(recordOf(earlyEvents, ids::event), u"endAt"_s, str(u"2024-05-01T07:00:00Z"));
    // With the Events view gone, its contract does not judge the calendar, and the snapshot tests
    // only the rules on schemas and records.
    removeView(earlyEvents, ids::eventsView);
    placeUnderShelf(earlyEvents, ids::calendar, 71);
    EXPECT_NO_THROW(validate(earlyEvents));

    // Map Pin schemas and records are judged from version 9 only.
    ChannelSnapshot earlyPins = completeSnapshot();
    // Version 8 is the last one before the Map Pin rules, so the missing subtitle role and the
    // named color must both pass.
    earlyPins.schemaVersion = 8;
    typeOf(earlyPins, ids::pinType).display.subtitleField.reset();
    setValue(recordOf(earlyPins, ids::pin), u"color"_s, str(u"green"));
    removeView(earlyPins, ids::mapView);
    placeUnderShelf(earlyPins, ids::places, 72);
    EXPECT_NO_THROW(validate(earlyPins));
}

TEST(ChannelSnapshotValidatorTest, LetsUnsupportedViewsCarryAnything) {
    ChannelSnapshot s = completeSnapshot();
    ChannelView odd = makeView(uuid(60), ChannelViewKind::unsupported, std::nullopt);
    // The empty bindings, the unrelated endpoint and the relative non-HTML resource would each be
    // wrong on a view of a supported kind. None may be judged when the kind is unknown to the
    // client.
    odd.downloadFields = ChannelDownloadFields{};
    odd.search = ChannelSearchConfiguration{u"nowhere"_s};
    odd.content = ChannelArticleResource{u"relative"_s, u"text/plain"_s};
    s.views.push_back(odd);
    EXPECT_NO_THROW(validate(s));
}

TEST(ChannelSnapshotValidatorTest, KeysObjectTypesByIDAndVersion) {
    ChannelSnapshot s = completeSnapshot();
    ChannelObjectType second = bookType();
    // Both versions share an id, and the snapshot must still pass. The record at version 2 keeps
    // the new type in use, and its placement keeps the record reachable; leaving out either one
    // would trigger a reachability or usage error.
    second.version = 2;
    s.objectTypes.push_back(second);
    ChannelRecord newer = makeRecord(uuid(25), ids::bookType, bookValues());
    newer.objectTypeVersion = 2;
    s.records.push_back(newer);
    collectionOf(s, ids::favorites)
        .placements.push_back(ChannelPlacement::record(placementID(73), uuid(25)));
    EXPECT_NO_THROW(validate(s));
}

TEST(ChannelSnapshotValidatorTest, ToleratesUnusedEventAndPostTypesOnlyWhereTheyCanShow) {
    // The placements have to go together with the record, or the calendar would refer to a record
    // that no longer exists. The calendar itself stays, because the Events view still needs a
    // collection.
    const auto withoutEventRecords = [](ChannelSnapshot& s) {
        std::erase_if(s.records, [](const ChannelRecord& r) { return r.id == ids::event; });
        collectionOf(s, ids::calendar).placements.clear();
    };
    ChannelSnapshot noEvents = completeSnapshot();
    withoutEventRecords(noEvents);
    EXPECT_NO_THROW(validate(noEvents));

    // A second Event type is fine while no record uses any Event type...
    ChannelSnapshot twoTypes = completeSnapshot();
    ChannelObjectType other = eventType();
    // A new id makes this a separate type, not a second version of the existing one.
    other.id = uuid(15);
    twoTypes.objectTypes.push_back(other);
    ChannelSnapshot twoTypesNoRecords = completeSnapshot();
    twoTypesNoRecords.objectTypes.push_back(other);
    withoutEventRecords(twoTypesNoRecords);
    EXPECT_NO_THROW(validate(twoTypesNoRecords));
    // ...and refused once one record uses an Event type.
    expectContractError([&] { validate(twoTypes); },
                        invalid(u"all published object types must be used by a record"));

    // Without an Events view an unused Event type is refused.
    ChannelSnapshot noEventsView = completeSnapshot();
    withoutEventRecords(noEventsView);
    // The calendar is moved under the shelf so that it stays reachable. The unused Event type is
    // then the only thing left to refuse.
    removeView(noEventsView, ids::eventsView);
    placeUnderShelf(noEventsView, ids::calendar, 74);
    expectContractError([&] { validate(noEventsView); },
                        invalid(u"all published object types must be used by a record"));

    // An unused Post type is tolerated with a Publication view from version 8.
    ChannelSnapshot noPosts = completeSnapshot();
    std::erase_if(noPosts.records, [](const ChannelRecord& r) { return r.id == ids::post; });
    collectionOf(noPosts, ids::journal).placements.clear();
    EXPECT_NO_THROW(validate(noPosts));
    // The same content one version earlier is refused, so the tolerance for an unused Post type
    // depends on the version and not just on the view.
    noPosts.schemaVersion = 7;
    expectContractError([&] { validate(noPosts); },
                        invalid(u"all published object types must be used by a record"));
    // The version goes back to 8 so that the missing Publication view is the only reason left for
    // the refusal.
    noPosts.schemaVersion = 8;
    removeView(noPosts, ids::publicationView);
    placeUnderShelf(noPosts, ids::journal, 75);
    expectContractError([&] { validate(noPosts); },
                        invalid(u"all published object types must be used by a record"));
}

// Describes the order in the collections list, not the nesting, which is the same for all three.
enum class ChainOrder { rootFirst, rootLast, middleFirst };

// A Browse view over a chain of `length` nested collections, listed in the given order.
ChannelSnapshot chainSnapshot(uint length, ChainOrder order) {
    // The snapshot has no default view, and the accepted chains below show that version 9 does not
    // ask for one. `length` must be at least 1, or the Browse view would start at a collection
    // that does not exist.
    ChannelSnapshot s = homeOnly(9);
    std::vector<ChannelCollection> chain;
    for (uint i = 0; i < length; ++i) {
        std::vector<ChannelPlacement> placements;
        // The last collection stays empty, which ends the chain. A length of 3 gives 10000, 10001
        // and 10002, linked by placements 0 and 1.
        if (i + 1 < length) {
            placements.push_back(
                ChannelPlacement::collection(placementID(i), uuid(10'000 + i + 1)));
        }
        chain.push_back(makeCollection(uuid(10'000 + i), std::move(placements)));
    }
    switch (order) {
    case ChainOrder::rootFirst:
        break;
    case ChainOrder::rootLast:
        std::reverse(chain.begin(), chain.end());
        break;
    case ChainOrder::middleFirst:
        // Starts the list halfway down the chain: for a length of 5, 5 / 2 is 2 and the order
        // becomes 2, 3, 4, 0, 1.
        std::rotate(chain.begin(), chain.begin() + length / 2, chain.end());
        break;
    }
    s.collections = std::move(chain);
    // The view starts at the root by id, so it finds the top of the chain wherever that stands in
    // the list.
    s.views.push_back(makeView(ids::browseView, ChannelViewKind::browse, uuid(10'000)));
    return s;
}

// With 257 collections and the middle first, the list begins at number 128, from which only 129
// remain below. The depth is exceeded only when the 128 above are joined on, so a count that
// ignores parents visited later would miss it.
TEST(ChannelSnapshotValidatorTest, RefusesChainsDeeperThanTheLimitWhereverTheyAreListed) {
    for (ChainOrder order :
         {ChainOrder::rootFirst, ChainOrder::rootLast, ChainOrder::middleFirst}) {
        SCOPED_TRACE(static_cast<int>(order));
        // Depth counts collections, including the root: 256 pass and 257 do not.
        EXPECT_NO_THROW(validate(chainSnapshot(256, order)));
        expectContractError([&] { validate(chainSnapshot(257, order)); },
                            limit(u"collection depth exceeds 256"));
    }
    // A small custom limit shows that the depth comes from the limits passed in and is not fixed
    // at 256.
    ChannelClientLimits shallow = ChannelClientLimits::standard();
    shallow.maximumCollectionDepth = 3;
    EXPECT_NO_THROW(validate(chainSnapshot(3, ChainOrder::rootLast), shallow));
    expectContractError([&] { validate(chainSnapshot(4, ChainOrder::middleFirst), shallow); },
                        limit(u"collection depth exceeds 3"));
}

TEST(ChannelSnapshotValidatorTest, FindsCyclesThatNoRootLeadsTo) {
    // A long loop hanging off nothing, listed after a tree: found as a cycle, not as unreachable.
    ChannelSnapshot s = chainSnapshot(5, ChainOrder::rootFirst);
    // The modulo closes the loop: number 39 places (39 + 1) % 40, which is 0. Each member has one
    // parent, so no other rule fires, and placement ids start at 500 to stay clear of those in the
    // chain.
    for (uint i = 0; i < 40; ++i) {
        s.collections.push_back(makeCollection(
            uuid(20'000 + i),
            {ChannelPlacement::collection(placementID(500 + i), uuid(20'000 + (i + 1) % 40))}));
    }
    expectContractError([&] { validate(s); }, invalid(u"collection placements contain a cycle"));

    // A loop deeper than the limit is refused as too deep: it is an endless chain.
    ChannelSnapshot deep = chainSnapshot(5, ChainOrder::rootFirst);
    // Following 300 members passes the depth of 256 before the first one comes round again, so the
    // limit is reported instead of the cycle. The loop of 40 above closes well within the limit.
    for (uint i = 0; i < 300; ++i) {
        deep.collections.push_back(makeCollection(
            uuid(20'000 + i),
            {ChannelPlacement::collection(placementID(500 + i), uuid(20'000 + (i + 1) % 300))}));
    }
    expectContractError([&] { validate(deep); }, limit(u"collection depth exceeds 256"));
}

} // namespace
} // namespace orrisweave
