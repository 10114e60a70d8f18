/*
 * Runs readView over whole view objects and compares each outcome with an expected view or an
 * expected contract error. A case starts from a well-formed view built by viewOf, edits some
 * members as raw JSON text, and pairs the result with expectedView or with the exact error
 * message. runCases turns the members into text, has outcomeOf parse and read it, and compares the
 * two variants. The edits return copies, so one base view can serve a whole table. Where an input
 * breaks several rules at once, the expected message also fixes which check comes first.
 */
#include "core/model/contract_error.h"
#include "core/model/decoding/manifest_view_reader.h"
#include "core/model/strict_json_scanner.h"
#include "core/model/uuid_text.h"

#include <QByteArray>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Upper-case hex digits here and lower-case ones in the collection ID put both spellings through
// the reader. expectedView parses these same texts, so the comparison is between parsed values and
// not between spellings.
const QString viewIDText = u"6F1E9C2A-3B4D-4E5F-8A6B-7C8D9E0F1A2B"_s;
const QString collectionIDText = u"0b7c2d4e-1f3a-4c5d-9e6f-a1b2c3d4e5f6"_s;

// The members of a view as raw JSON texts, in order; setting a key again replaces its value.
class ViewMembers {
public:
    // Takes the pairs as given and does not look for duplicates. Keys must be unique here, because
    // with() changes only the first match and text() would write both.
    ViewMembers(std::initializer_list<std::pair<QString, QString>> members) : members_(members) {}

    // Returns an edited copy and leaves this object as it was, so calls can be chained on a shared
    // base. An existing key keeps its place, and a new one goes to the end. The value is not
    // checked, which lets a case put a number, null or array where a string belongs.
    ViewMembers with(const QString& key, const QString& rawJSON) const {
        ViewMembers result = *this;
        for (auto& member : result.members_) {
            if (member.first == key) {
                member.second = rawJSON;
                return result;
            }
        }
        result.members_.emplace_back(key, rawJSON);
        return result;
    }

    // Returns a copy in which the key is absent, which is a different input from a key set to
    // null: several cases expect one to be refused and the other accepted. Removing a key that is
    // not there gives an equal copy.
    ViewMembers without(const QString& key) const {
        ViewMembers result = *this;
        std::erase_if(result.members_, [&](const auto& member) { return member.first == key; });
        return result;
    }

    // Joins the members into one object without escaping anything. Keys must therefore contain no
    // quotes or backslashes, and string values must bring their own quotes: the pair id and "x",
    // quotes included in the value, becomes {"id":"x"}. With no members the result is {}.
    QString text() const {
        QStringList parts;
        for (const auto& [key, value] : members_) {
            parts.append(u'"' + key + u"\":"_s + value);
        }
        return u'{' + parts.join(u',') + u'}';
    }

private:
    // A vector keeps the order in which members were added, and the JSON text follows that order.
    // Lookups are linear.
    std::vector<std::pair<QString, QString>> members_;
};

// Adds the quotes but escapes nothing, so it suits plain texts such as the UUIDs and kind names
// used here.
QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// The four bound texts all differ from each other, so a reader that mixed up two fields would give
// a view unequal to the one in expectedView.
const QString downloadFieldsJSON =
    uR"({"fileName":"name","url":"file","modifiedAt":"changed","fileType":"type"})"_s;
// Fifteen bindings, of which only name and coverImage are bound to a text other than their own key
// (title and image). eventFieldsWith edits this text by position, so it must stay free of spaces
// around the colons, and its values must stay plain strings.
const QString eventFieldsJSON =
    uR"({"name":"title","description":"description","allDay":"allDay","startAt":"startAt",)"
    uR"("endAt":"endAt","startDate":"startDate","endDate":"endDate","timeZone":"timeZone",)"
    uR"("location":"location","coverImage":"image","eventType":"eventType","url":"url",)"
    uR"("linkLabel":"linkLabel","recap":"recap","canceled":"canceled"})"_s;
// Only the endpoint is named in expectedView. The method and page count are conditions the view
// must meet, and ReadsSearchBindings varies them one at a time.
const QString searchJSON = uR"({"endpoint":"/search","method":"POST","maxPages":5})"_s;
const QString contentJSON = uR"({"href":"/pages/about.html","type":"text/html"})"_s;
// placeIdentifier, bound to placeId, is the only pair whose text differs from its key.
// ReadsMapBindings derives bad variants by text replacement, so a change in spelling or spacing
// here must be carried over to the patterns there.
const QString pinFieldsJSON =
    uR"({"title":"title","subtitle":"subtitle","description":"description",)"
    uR"("latitude":"latitude","longitude":"longitude","color":"color","glyph":"glyph",)"
    uR"("glyphColor":"glyphColor","address":"address","placeIdentifier":"placeId"})"_s;
// Four different numbers, each inside its range, so exchanging latitude with longitude or one span
// with the other would show in the comparison.
const QString regionJSON =
    uR"({"latitude":52.52,"longitude":13.405,"latitudeDelta":0.5,"longitudeDelta":0.75})"_s;

// Both arguments are pasted in as raw JSON, so a case may pass null, an array or a bare number for
// either part. Left out, they give a binding that the reader accepts.
QString mapBinding(const QString& fields = pinFieldsJSON, const QString& openingView = regionJSON) {
    return uR"({"fields":)"_s + fields + uR"(,"openingView":)"_s + openingView + u'}';
}

// A well-formed view of `kind` for `version`: at version 9 every binding key is present and null
// unless the kind owns it.
ViewMembers viewOf(const QString& kind, std::int64_t version) {
    ViewMembers members{
        {u"id"_s, quoted(viewIDText)}, {u"name"_s, u"\"Shelf\""_s}, {u"kind"_s, quoted(kind)}};
    // These two kinds own no collection, yet the key is still written, as null. For search the
    // reader tells an absent key from a null one even at version 5, so dropping it would make the
    // view invalid.
    const bool noCollection = kind == u"search"_s || kind == u"contentPage"_s;
    members =
        members.with(u"startCollectionId"_s, noCollection ? u"null"_s : quoted(collectionIDText));
    // Map gets these nulls at each version, not just 9, because the reader refuses a version 10
    // map that lacks the search key. The content and map keys are not filled in here: a version 9
    // view is accepted without them.
    if (version == 9 || kind == u"map"_s) {
        for (const QString& key : {u"downloadFields"_s, u"eventFields"_s, u"search"_s}) {
            members = members.with(key, u"null"_s);
        }
    }
    // Has to follow the nulls above, since with() then replaces the null of the kind's own
    // binding. In the other order the binding would be overwritten. A kind with no branch here,
    // such as browse or an unknown text, gets no binding.
    if (kind == u"downloads"_s) {
        members = members.with(u"downloadFields"_s, downloadFieldsJSON);
    } else if (kind == u"events"_s) {
        members = members.with(u"eventFields"_s, eventFieldsJSON);
    } else if (kind == u"search"_s) {
        members = members.with(u"search"_s, searchJSON);
    } else if (kind == u"contentPage"_s) {
        members = members.with(u"content"_s, contentJSON);
    } else if (kind == u"map"_s) {
        members = members.with(u"map"_s, mapBinding());
    }
    return members;
}

// Builds the view that readView should give for the JSON from viewOf, so the two must be changed
// together. The dereferences rely on both ID constants being valid UUID texts.
ChannelView expectedView(ChannelViewKind kind) {
    ChannelView view;
    view.id = *parseUUIDText(viewIDText);
    view.name = u"Shelf"_s;
    view.kind = kind;
    switch (kind) {
    case ChannelViewKind::search:
        view.search = ChannelSearchConfiguration{u"/search"_s};
        break;
    case ChannelViewKind::contentPage:
        view.content = ChannelArticleResource{u"/pages/about.html"_s, u"text/html"_s};
        break;
    // An unsupported view keeps only its id, name and kind. It has no start collection even when
    // the JSON carries one, as viewOf's output for an unknown kind does.
    case ChannelViewKind::unsupported:
        break;
    // Covers browse, bookmarks, publication, downloads, events and map, the kinds for which viewOf
    // writes a collection ID.
    default:
        view.startCollectionID = *parseUUIDText(collectionIDText);
        break;
    }
    if (kind == ChannelViewKind::downloads) {
        view.downloadFields = ChannelDownloadFields{u"name"_s, u"file"_s, u"changed"_s, u"type"_s};
    } else if (kind == ChannelViewKind::events) {
        // A default-made value is enough, because the reader accepts just one set of event
        // bindings and refuses the view otherwise.
        view.eventFields = ChannelEventFields{};
    } else if (kind == ChannelViewKind::map) {
        // The numbers stand in the order latitude, longitude, latitude span, longitude span and
        // must equal those in regionJSON.
        view.map = ChannelMapConfiguration{ChannelMapRegion{52.52, 13.405, 0.5, 0.75}};
    }
    return view;
}

// The view a case should give, or the error it should fail with.
using Outcome = std::variant<ChannelView, ChannelContractError>;

// Returns an Outcome and not the bare error, so views and errors can stand side by side in one
// table.
Outcome invalid(const QString& message) {
    return ChannelContractError::invalidManifest(message);
}

// One row of a table. The version is handed to the reader separately and does not appear in the
// JSON, so a row has to pair it with a view built for that version, unless the mismatch is the
// point, as when a version 8 view is read at 9 to provoke missing keys.
struct ViewCase {
    const char* name;
    std::int64_t version;
    ViewMembers view;
    Outcome expected;
    // Position reported in error paths. It comes last with a default so that most rows can omit
    // it; a row that sets 4 must expect $.views[4] in its message.
    qsizetype index = 0;
};

// Turns a return or a contract error from readView into one comparable value. An exception of
// another type is not caught and ends the running test.
Outcome outcomeOf(const QString& json, qsizetype index, std::int64_t version) {
    // Parsing stands outside the try block, so an error thrown for malformed test JSON leaves this
    // function and cannot pass for the reader's verdict.
    const JSONValue value = checkJSONDocument(json.toUtf8(), 64);
    try {
        return readView(value, index, {version, ChannelClientLimits::standard()});
    } catch (const ChannelContractError& error) {
        return error;
    }
}

// Gives the kind alone for a view, so two views that differ in another field read the same here.
// The JSON printed next to it is then the way to find the difference.
std::string describe(const Outcome& outcome) {
    if (const auto* error = std::get_if<ChannelContractError>(&outcome)) {
        return std::string("error: ") + error->what();
    }
    const ChannelView& view = std::get<ChannelView>(outcome);
    return "view of kind " + rawText(view.kind).toStdString();
}

// Uses EXPECT, so one failing row does not stop the later ones. Variants holding different
// alternatives are unequal, so a view where an error was expected fails, and so does the reverse.
void runCases(const std::vector<ViewCase>& cases) {
    for (const ViewCase& c : cases) {
        const QString json = c.view.text();
        const Outcome outcome = outcomeOf(json, c.index, c.version);
        EXPECT_TRUE(outcome == c.expected)
            << c.name << " (version " << c.version << ")\n  " << json.toStdString() << "\n  got "
            << describe(outcome) << "\n  expected " << describe(c.expected);
    }
}

// Seven kinds at four versions give 28 rows, and the three map rows bring the table to 31. Map
// stays out of the loop because its result depends on the version.
TEST(ReadViewTest, ReadsEachKindAtVersionsTwoEightNineAndTen) {
    std::vector<ViewCase> cases;
    const struct {
        QString text;
        ChannelViewKind kind;
    } kinds[] = {
        {u"browse"_s, ChannelViewKind::browse},
        {u"bookmarks"_s, ChannelViewKind::bookmarks},
        {u"publication"_s, ChannelViewKind::publication},
        {u"downloads"_s, ChannelViewKind::downloads},
        {u"events"_s, ChannelViewKind::events},
        {u"search"_s, ChannelViewKind::search},
        {u"contentPage"_s, ChannelViewKind::contentPage},
    };
    for (const std::int64_t version : {2, 8, 9, 10}) {
        for (const auto& kind : kinds) {
            cases.push_back(
                {"well-formed view", version, viewOf(kind.text, version), expectedView(kind.kind)});
        }
    }
    // Map exists from version 9; before that it is a kind this reader does not offer.
    ChannelView unsupported = expectedView(ChannelViewKind::unsupported);
    // The binding is complete and would be accepted at 9, so the version alone makes this view
    // unsupported. It still has to be returned as a view and not raise an error.
    cases.push_back({"map before 9", 8, viewOf(u"map"_s, 8), unsupported});
    cases.push_back({"map at 9", 9, viewOf(u"map"_s, 9), expectedView(ChannelViewKind::map)});
    cases.push_back({"map at 10", 10, viewOf(u"map"_s, 10), expectedView(ChannelViewKind::map)});
    runCases(cases);
}

TEST(ReadViewTest, MapsKindTexts) {
    const ChannelView unsupported = expectedView(ChannelViewKind::unsupported);
    // Built for version 8, so it lacks downloadFields, eventFields and search. Read at version 9
    // it must fail with exactly those three names, in alphabetical order.
    const ViewMembers gallery = viewOf(u"gallery"_s, 8);
    // Has the keys version 9 demands, but a number as start collection, which browse would refuse.
    // The rows below change the kind to an unknown text and still get a view, which shows that the
    // collection is not judged for such kinds.
    const ViewMembers v9Keys = viewOf(u"browse"_s, 9).with(u"startCollectionId"_s, u"7"_s);
    // A kind that is blank is an error, while one that is merely unknown gives an unsupported
    // view. Blank covers the empty text, spaces, and the JSON escapes for newline, tab, U+2028 and
    // U+00A0. The text is otherwise compared as it stands: neither " browse" nor "Map" is trimmed
    // or folded to a known kind. Key checks, id and name still apply to unknown kinds.
    runCases({
        {"unknown kind keeps id and name only", 8,
         gallery.with(u"search"_s, u"{}"_s).with(u"extra"_s, u"[1]"_s), unsupported},
        {"unknown kind without collection", 8, gallery.without(u"startCollectionId"_s),
         unsupported},
        {"unknown kind at 9 still needs every binding key", 9, gallery,
         invalid(u"$.views[0] has missing downloadFields, eventFields, search properties"_s)},
        {"unknown kind at 9, binding values not judged", 9,
         v9Keys.with(u"kind"_s, u"\"gallery\""_s).with(u"search"_s, u"{}"_s), unsupported},
        {"unknown kind at 9 with an unknown key", 9,
         v9Keys.with(u"kind"_s, u"\"gallery\""_s).with(u"extra"_s, u"1"_s),
         invalid(u"$.views[0] contains unknown structural properties"_s)},
        {"unknown kind with a bad id", 8, gallery.with(u"id"_s, u"\"nope\""_s),
         invalid(u"$.views[0].id must be a non-empty UUID"_s)},
        {"unknown kind with a numeric name", 8, gallery.with(u"name"_s, u"3"_s),
         invalid(u"$.views[0].name must be a string"_s)},
        {"kind compared with its letter case", 9, viewOf(u"map"_s, 9).with(u"kind"_s, u"\"Map\""_s),
         unsupported},
        {"the raw text unsupported", 10, viewOf(u"unsupported"_s, 10), unsupported},
        {"leading space is not blank", 8, viewOf(u"browse"_s, 8).with(u"kind"_s, u"\" browse\""_s),
         unsupported},
        {"empty kind", 8, gallery.with(u"kind"_s, u"\"\""_s),
         invalid(u"view.kind must not be blank"_s)},
        {"blank kind", 8, gallery.with(u"kind"_s, u"\"  \""_s),
         invalid(u"view.kind must not be blank"_s)},
        {"line breaks only", 9, v9Keys.with(u"kind"_s, u"\"\\n\\t\\u2028\\u00a0\""_s),
         invalid(u"view.kind must not be blank"_s)},
        {"kind not a string", 8, gallery.with(u"kind"_s, u"1"_s),
         invalid(u"$.views[0].kind must be a string"_s)},
        {"kind null", 8, gallery.with(u"kind"_s, u"null"_s),
         invalid(u"$.views[0].kind must be a string"_s)},
        {"kind missing", 8, gallery.without(u"kind"_s),
         invalid(u"$.views[0] has missing kind properties"_s)},
        {"id and name missing", 10, gallery.without(u"id"_s).without(u"name"_s),
         invalid(u"$.views[0] has missing id, name properties"_s)},
    });
}

// The value is handed to readView directly, not inside an array, so the index serves only to build
// the path: null with index 3 must report $.views[3]. The message is the same at 8, 9 and 10,
// which puts the object check ahead of any version rule.
TEST(ReadViewTest, RefusesElementsThatAreNotObjects) {
    const struct {
        const char* json;
        qsizetype index;
        const char* message;
    } cases[] = {
        {"[]", 0, "$.views[0] must be an object"},
        {"null", 3, "$.views[3] must be an object"},
        {"\"browse\"", 12, "$.views[12] must be an object"},
    };
    for (const auto& c : cases) {
        for (const std::int64_t version : {8, 9, 10}) {
            const Outcome outcome = outcomeOf(QString::fromUtf8(c.json), c.index, version);
            EXPECT_TRUE(outcome == invalid(QString::fromUtf8(c.message)))
                << c.json << " got " << describe(outcome);
        }
    }
}

} // namespace
} // namespace orrisweave

namespace orrisweave {
namespace {

TEST(ReadViewTest, VersionNineRefusesOtherKindsBindings) {
    // Already holds downloadFields, eventFields and search as nulls. Setting one of these replaces
    // it in place whatever the order of the calls, while map, content and unknown keys are
    // appended after them.
    const ViewMembers browse9 = viewOf(u"browse"_s, 9);
    // At version 9 only null counts as no binding; {}, [], false and 1 are all refused when the
    // kind does not own the key. With map, search and downloadFields all set, the error names
    // downloadFields. The foreign binding is reported even when the id is a number, so this check
    // runs before the identity is read.
    runCases({
        {"nulls and a null map", 9, browse9.with(u"map"_s, u"null"_s),
         expectedView(ChannelViewKind::browse)},
        {"search object on browse", 9, browse9.with(u"search"_s, u"{}"_s),
         invalid(u"$.views[0].search is incompatible with browse"_s)},
        {"content on bookmarks", 9, viewOf(u"bookmarks"_s, 9).with(u"content"_s, contentJSON),
         invalid(u"$.views[0].content is incompatible with bookmarks"_s)},
        {"empty array counts as a binding", 9, browse9.with(u"map"_s, u"[]"_s),
         invalid(u"$.views[0].map is incompatible with browse"_s)},
        {"false counts as a binding", 9, browse9.with(u"eventFields"_s, u"false"_s),
         invalid(u"$.views[0].eventFields is incompatible with browse"_s)},
        {"first key in binding order is named", 9,
         browse9.with(u"map"_s, u"{}"_s)
             .with(u"search"_s, u"{}"_s)
             .with(u"downloadFields"_s, u"{}"_s),
         invalid(u"$.views[4].downloadFields is incompatible with browse"_s), 4},
        {"events binding on downloads", 9,
         viewOf(u"downloads"_s, 9).with(u"eventFields"_s, eventFieldsJSON),
         invalid(u"$.views[0].eventFields is incompatible with downloads"_s)},
        {"map binding on search", 9, viewOf(u"search"_s, 9).with(u"map"_s, mapBinding()),
         invalid(u"$.views[0].map is incompatible with search"_s)},
        {"search binding on map", 9, viewOf(u"map"_s, 9).with(u"search"_s, searchJSON),
         invalid(u"$.views[0].search is incompatible with map"_s)},
        {"content on publication", 9, viewOf(u"publication"_s, 9).with(u"content"_s, u"1"_s),
         invalid(u"$.views[0].content is incompatible with publication"_s)},
        {"checked before the identity", 9, browse9.with(u"id"_s, u"1"_s).with(u"search"_s, u"{}"_s),
         invalid(u"$.views[0].search is incompatible with browse"_s)},
        {"unknown key", 9, browse9.with(u"publication"_s, u"null"_s),
         invalid(u"$.views[0] contains unknown structural properties"_s)},
        {"binding keys are required", 9, browse9.without(u"eventFields"_s),
         invalid(u"$.views[0] has missing eventFields properties"_s)},
        {"start collection key is required", 9,
         viewOf(u"search"_s, 9).without(u"startCollectionId"_s),
         invalid(u"$.views[0] has missing startCollectionId properties"_s)},
        // Other versions ignore foreign bindings and unknown keys.
        {"search object on browse at 8", 8,
         viewOf(u"browse"_s, 8).with(u"search"_s, searchJSON).with(u"extra"_s, u"1"_s),
         expectedView(ChannelViewKind::browse)},
        {"search object on browse at 10", 10,
         viewOf(u"browse"_s, 10).with(u"search"_s, u"{}"_s).with(u"map"_s, u"7"_s),
         expectedView(ChannelViewKind::browse)},
        {"events binding on downloads at 10", 10,
         viewOf(u"downloads"_s, 10).with(u"eventFields"_s, u"{}"_s),
         expectedView(ChannelViewKind::downloads)},
    });
}

TEST(ReadViewTest, ReadsDownloadsBindings) {
    const ViewMembers downloads = viewOf(u"downloads"_s, 8);
    ChannelView empty = expectedView(ChannelViewKind::downloads);
    // An empty text, a single space and the same text used twice are all kept as they are, so the
    // reader only asks that the four values be strings.
    empty.downloadFields = ChannelDownloadFields{u""_s, u" "_s, u"x"_s, u"x"_s};
    // The rows with two faults fix the order: the binding first, then the id, then the start
    // collection. A bad id next to a [] binding reports the binding, and a bad id next to a null
    // collection reports the id. A missing binding and a null one give the same message, and an
    // all-zero collection UUID is refused although it is well formed.
    runCases({
        {"any texts, empty ones included", 8,
         downloads.with(u"downloadFields"_s,
                        uR"({"fileName":"","url":" ","modifiedAt":"x","fileType":"x"})"_s),
         empty},
        {"missing binding", 8, downloads.without(u"downloadFields"_s),
         invalid(u"$.views[0].downloadFields must be an object"_s)},
        {"null binding", 9, viewOf(u"downloads"_s, 9).with(u"downloadFields"_s, u"null"_s),
         invalid(u"$.views[0].downloadFields must be an object"_s)},
        {"binding key missing", 8,
         downloads.with(u"downloadFields"_s, uR"({"fileName":"a","modifiedAt":"c"})"_s),
         invalid(u"$.views[0].downloadFields has missing fileType, url properties"_s)},
        {"binding not a string", 8,
         downloads.with(u"downloadFields"_s,
                        uR"({"fileName":"a","url":"b","modifiedAt":"c","fileType":4})"_s),
         invalid(u"$.views[0].downloadFields.fileType must be a string"_s)},
        {"extra binding key at 9", 9,
         viewOf(u"downloads"_s, 9)
             .with(u"downloadFields"_s,
                   uR"({"fileName":"a","url":"b","modifiedAt":"c","fileType":"d","size":"e"})"_s),
         invalid(u"$.views[0].downloadFields contains unknown structural properties"_s)},
        {"extra binding key at 10", 10,
         viewOf(u"downloads"_s, 10)
             .with(u"downloadFields"_s,
                   uR"({"fileName":"name","url":"file","modifiedAt":"changed","fileType":"type",)"
                   uR"("size":"e"})"_s),
         expectedView(ChannelViewKind::downloads)},
        {"null start collection", 8, downloads.with(u"startCollectionId"_s, u"null"_s),
         invalid(u"$.views[0].startCollectionId must be a string"_s)},
        {"missing start collection", 10, downloads.without(u"startCollectionId"_s),
         invalid(u"$.views[0].startCollectionId must be a string"_s)},
        {"zero start collection", 8,
         downloads.with(u"startCollectionId"_s, u"\"00000000-0000-0000-0000-000000000000\""_s),
         invalid(u"$.views[0].startCollectionId must be a non-empty UUID"_s)},
        {"binding before identity", 8,
         downloads.with(u"id"_s, u"\"x\""_s).with(u"downloadFields"_s, u"[]"_s),
         invalid(u"$.views[0].downloadFields must be an object"_s)},
        {"identity before start collection", 8,
         downloads.with(u"id"_s, u"\"x\""_s).with(u"startCollectionId"_s, u"null"_s),
         invalid(u"$.views[0].id must be a non-empty UUID"_s)},
        {"path carries the index", 8, downloads.with(u"downloadFields"_s, u"1"_s),
         invalid(u"$.views[11].downloadFields must be an object"_s), 11},
    });
}

// Returns eventFieldsJSON with one binding set to raw JSON, added at the end if the key is new.
// For name the key is found at 1 and its value starts at 1 + 6 + 1 = 8; the closing quote of
// "title" is at 14, so the text resumes at 15 with the comma.
QString eventFieldsWith(const QString& key, const QString& rawJSON) {
    const QString quotedKey = u'"' + key + u'"';
    // The colon is part of the search because most texts occur twice, as key and as value. The
    // leading quote keeps a key from matching the tail of a longer one.
    const qsizetype keyAt = eventFieldsJSON.indexOf(quotedKey + u':');
    if (keyAt < 0) {
        // Drops the closing brace, adds the pair and closes the object again. This is how venue
        // becomes the sixteenth key.
        return eventFieldsJSON.chopped(1) + u',' + quotedKey + u':' + rawJSON + u'}';
    }
    const qsizetype valueAt = keyAt + quotedKey.size() + 1;
    // Starts one past the opening quote to find the closing one, then steps over it. This works
    // only while the value being replaced is a string without escaped quotes.
    const qsizetype valueEnd = eventFieldsJSON.indexOf(u'"', valueAt + 1) + 1;
    return eventFieldsJSON.left(valueAt) + rawJSON + eventFieldsJSON.mid(valueEnd);
}

TEST(ReadViewTest, ReadsEventsBindings) {
    const ViewMembers events = viewOf(u"events"_s, 8);
    const QString contract = u"Event bindings must match the v6 contract"_s;
    // Each key must be a string before the set is compared with the fixed bindings: false for
    // canceled names its path, while a string that is wrong, even just in letter case, gives the
    // general contract message. Missing keys are listed alphabetically. An extra key passes at 8
    // and fails at 9, where its value 1 is reported as an unknown key and not as a wrong type.
    runCases({
        {"coverImage bound to its own name", 8,
         events.with(u"eventFields"_s, eventFieldsWith(u"coverImage"_s, u"\"coverImage\""_s)),
         invalid(contract)},
        {"name bound to name", 9,
         viewOf(u"events"_s, 9).with(u"eventFields"_s, eventFieldsWith(u"name"_s, u"\"name\""_s)),
         invalid(contract)},
        {"letter case counts", 10,
         viewOf(u"events"_s, 10)
             .with(u"eventFields"_s, eventFieldsWith(u"recap"_s, u"\"Recap\""_s)),
         invalid(contract)},
        {"a binding that is not a string", 8,
         events.with(u"eventFields"_s, eventFieldsWith(u"canceled"_s, u"false"_s)),
         invalid(u"$.views[0].eventFields.canceled must be a string"_s)},
        {"a null binding", 8, events.with(u"eventFields"_s, eventFieldsWith(u"url"_s, u"null"_s)),
         invalid(u"$.views[0].eventFields.url must be a string"_s)},
        {"a missing binding", 8, events.with(u"eventFields"_s, uR"({"name":"title"})"_s),
         invalid(u"$.views[0].eventFields has missing allDay, canceled, coverImage, description, "
                 u"endAt, endDate, eventType, linkLabel, location, recap, startAt, startDate, "
                 u"timeZone, url properties"_s)},
        {"a sixteenth key at 8", 8,
         events.with(u"eventFields"_s, eventFieldsWith(u"venue"_s, u"\"venue\""_s)),
         expectedView(ChannelViewKind::events)},
        {"a sixteenth key at 9", 9,
         viewOf(u"events"_s, 9).with(u"eventFields"_s, eventFieldsWith(u"venue"_s, u"1"_s)),
         invalid(u"$.views[0].eventFields contains unknown structural properties"_s)},
        {"binding not an object", 8, events.with(u"eventFields"_s, u"true"_s),
         invalid(u"$.views[0].eventFields must be an object"_s)},
        {"bindings need a collection", 8, events.with(u"startCollectionId"_s, u"null"_s),
         invalid(u"$.views[0].startCollectionId must be a string"_s)},
    });
}

TEST(ReadViewTest, ReadsSearchBindings) {
    const ViewMembers search = viewOf(u"search"_s, 8);
    const QString contract = u"Search requires POST, maxPages 5, and no collection"_s;
    // Builds on the version 8 view, so rows for other versions must start from their own viewOf
    // call.
    const auto searchWith = [&](const QString& rawJSON) {
        return search.with(u"search"_s, rawJSON);
    };
    ChannelView emptyEndpoint = expectedView(ChannelViewKind::search);
    // expectedView has already filled in search for this kind, so the member can be reached
    // through the arrow.
    emptyEndpoint.search->endpoint = u""_s;
    // GET with 5.5 pages gives the contract message and not the integer one, so the method is
    // compared before maxPages is read. The number must be written as an integer: 5.0 is refused
    // although it equals 5. The start collection must be present and null; leaving it out breaks
    // the contract at 5 and 10 as well.
    runCases({
        {"lower-case method", 8,
         searchWith(uR"({"endpoint":"/search","method":"post","maxPages":5})"_s),
         invalid(contract)},
        {"four pages", 8, searchWith(uR"({"endpoint":"/search","method":"POST","maxPages":4})"_s),
         invalid(contract)},
        {"five pages written as a decimal", 8,
         searchWith(uR"({"endpoint":"/search","method":"POST","maxPages":5.0})"_s),
         invalid(u"$.views[0].search.maxPages must be an integer"_s)},
        {"pages as a string", 8,
         searchWith(uR"({"endpoint":"/search","method":"POST","maxPages":"5"})"_s),
         invalid(u"$.views[0].search.maxPages must be an integer"_s)},
        {"method not a string", 8,
         searchWith(uR"({"endpoint":"/search","method":1,"maxPages":5})"_s),
         invalid(u"$.views[0].search.method must be a string"_s)},
        {"method checked before pages", 8,
         searchWith(uR"({"endpoint":"/search","method":"GET","maxPages":5.5})"_s),
         invalid(contract)},
        {"start collection omitted at 5", 5, search.without(u"startCollectionId"_s),
         invalid(contract)},
        {"start collection omitted at 10", 10,
         viewOf(u"search"_s, 10).without(u"startCollectionId"_s), invalid(contract)},
        {"a start collection", 8, search.with(u"startCollectionId"_s, quoted(collectionIDText)),
         invalid(contract)},
        {"endpoint read last", 8, searchWith(uR"({"endpoint":7,"method":"POST","maxPages":5})"_s),
         invalid(u"$.views[0].search.endpoint must be a string"_s)},
        {"empty endpoint left to the validator", 8,
         searchWith(uR"({"endpoint":"","method":"POST","maxPages":5})"_s), emptyEndpoint},
        {"a missing key", 8, searchWith(uR"({"endpoint":"/search"})"_s),
         invalid(u"$.views[0].search has missing maxPages, method properties"_s)},
        {"no binding", 8, search.without(u"search"_s),
         invalid(u"$.views[0].search must be an object"_s)},
        {"extra key at 9", 9,
         viewOf(u"search"_s, 9)
             .with(u"search"_s, uR"({"endpoint":"/search","method":"POST","maxPages":5,"x":1})"_s),
         invalid(u"$.views[0].search contains unknown structural properties"_s)},
    });
}

TEST(ReadViewTest, ReadsContentPageBindings) {
    const ViewMembers page = viewOf(u"contentPage"_s, 8);
    // Shared by a start collection that is set or absent and by a foreign binding that is set, so
    // the message does not tell which of them was found.
    const QString bindsMore = u"Content Page must not bind a collection or another interface"_s;
    // Shared by a refused href and a refused type. The type must be exactly text/html, so adding a
    // charset parameter is enough to fail.
    const QString unsafe = u"Content Page requires a safe HTML resource href"_s;
    ChannelView withQuery = expectedView(ChannelViewKind::contentPage);
    // The href is kept as written, query included.
    withQuery.content->href = u"/about?lang=en"_s;
    ChannelView absolute = expectedView(ChannelViewKind::contentPage);
    absolute.content->href = u"https://other.example/about.html"_s;
    // Unlike search, whose collection fault gives its own contract text, this kind also looks for
    // other bindings outside version 9, publication included, and does so before reading content.
    // A map binding is the exception: ignored at 10, but refused at 9 by the general rule on
    // foreign bindings. A path from the root or an https address passes as href; about.html and an
    // http address do not.
    runCases({
        {"null publication at 8", 8, page.with(u"publication"_s, u"null"_s),
         expectedView(ChannelViewKind::contentPage)},
        {"publication object at 8", 8, page.with(u"publication"_s, u"{}"_s), invalid(bindsMore)},
        {"publication key at 9", 9, viewOf(u"contentPage"_s, 9).with(u"publication"_s, u"null"_s),
         invalid(u"$.views[0] contains unknown structural properties"_s)},
        {"a start collection", 8, page.with(u"startCollectionId"_s, quoted(collectionIDText)),
         invalid(bindsMore)},
        {"no start collection key", 8, page.without(u"startCollectionId"_s), invalid(bindsMore)},
        {"a search binding at 8", 8, page.with(u"search"_s, searchJSON), invalid(bindsMore)},
        {"a downloads binding at 10", 10, page.with(u"downloadFields"_s, u"{}"_s),
         invalid(bindsMore)},
        {"a map binding at 10", 10, page.with(u"map"_s, mapBinding()),
         expectedView(ChannelViewKind::contentPage)},
        {"a map binding at 9", 9, viewOf(u"contentPage"_s, 9).with(u"map"_s, mapBinding()),
         invalid(u"$.views[0].map is incompatible with contentPage"_s)},
        {"checked before the resource", 8,
         page.with(u"search"_s, u"1"_s).with(u"content"_s, u"null"_s), invalid(bindsMore)},
        {"no resource", 8, page.without(u"content"_s),
         invalid(u"$.views[0].content must be an object"_s)},
        {"resource without type", 8, page.with(u"content"_s, uR"({"href":"/a.html"})"_s),
         invalid(u"$.views[0].content has missing type properties"_s)},
        {"href not a string", 8,
         page.with(u"content"_s, uR"({"href":["/a.html"],"type":"text/html"})"_s),
         invalid(u"$.views[0].content.href must be a string"_s)},
        {"relative href", 8,
         page.with(u"content"_s, uR"({"href":"about.html","type":"text/html"})"_s),
         invalid(unsafe)},
        {"http href", 10,
         viewOf(u"contentPage"_s, 10)
             .with(u"content"_s, uR"({"href":"http://example.com/a","type":"text/html"})"_s),
         invalid(unsafe)},
        {"type with a charset", 9,
         viewOf(u"contentPage"_s, 9)
             .with(u"content"_s, uR"({"href":"/a.html","type":"text/html; charset=utf-8"})"_s),
         invalid(unsafe)},
        {"href with a query", 8,
         page.with(u"content"_s, uR"({"href":"/about?lang=en","type":"text/html"})"_s), withQuery},
        // Another origin is judged only when the page is resolved against the manifest address.
        {"absolute href on another host", 8,
         page.with(u"content"_s,
                   uR"({"href":"https://other.example/about.html","type":"text/html"})"_s),
         absolute},
    });
}

// Takes the four numbers as raw JSON text, so a case can pass null, a quoted "10" or 1e999, none
// of which could be passed as an ordinary finite double.
QString region(const QString& latitude, const QString& longitude, const QString& latitudeDelta,
               const QString& longitudeDelta) {
    return uR"({"latitude":)"_s + latitude + uR"(,"longitude":)"_s + longitude +
           uR"(,"latitudeDelta":)"_s + latitudeDelta + uR"(,"longitudeDelta":)"_s + longitudeDelta +
           u'}';
}

TEST(ReadViewTest, ReadsMapBindings) {
    const ViewMembers map9 = viewOf(u"map"_s, 9);
    // Has the same JSON text as map9, because viewOf writes the three nulls for map at each
    // version. What separates the two is the version given in the row, and each name shows which
    // one to pair it with.
    const ViewMembers map10 = viewOf(u"map"_s, 10);
    // Covers wrong types too: a number or null as a map binding gives this text, whereas the
    // events reader names the path of such a value.
    const QString fieldsDiffer = u"Map field bindings must match v9"_s;
    const QString finite = u"Map region requires finite numbers"_s;
    const QString badRegion = u"Invalid Map opening region"_s;
    const auto withRegion = [&](const QString& openingView) {
        return map9.with(u"map"_s, mapBinding(pinFieldsJSON, openingView));
    };
    // Takes the base view as an argument because field cases run at both 9 and 10. The region
    // stays valid, so a failure can come only from the fields.
    const auto withFields = [&](const ViewMembers& view, const QString& fields) {
        return view.with(u"map"_s, mapBinding(fields));
    };
    QString placeIdentifier = pinFieldsJSON;
    // Replacement edits the string in place, hence the separate copies. The closing quote in the
    // pattern keeps it from matching the key placeIdentifier. A pattern that matched nothing would
    // leave valid fields, and the row would then fail by getting a view.
    placeIdentifier.replace(u"\"placeId\""_s, u"\"placeIdentifier\""_s);
    QString numericTitle = pinFieldsJSON;
    numericTitle.replace(uR"("title":"title")"_s, uR"("title":1)"_s);
    QString nullColor = pinFieldsJSON;
    nullColor.replace(uR"("color":"color")"_s, uR"("color":null)"_s);
    const QString extraField = pinFieldsJSON.chopped(1) + uR"(,"icon":"icon"})"_s;
    QString missingGlyph = pinFieldsJSON;
    // Takes the trailing comma along so that the rest is still well-formed JSON. glyphColor is
    // untouched, since the pattern needs a quote right after glyph.
    missingGlyph.replace(uR"("glyph":"glyph",)"_s, u""_s);

    ChannelView noRegion = expectedView(ChannelViewKind::map);
    // A null openingView means that no region was given, which is a valid map and not an error.
    noRegion.map->openingView.reset();
    ChannelView widest = expectedView(ChannelViewKind::map);
    // The limits themselves are allowed: latitude -90, longitude 180, and spans of 180 and 360.
    widest.map->openingView = ChannelMapRegion{-90, 180, 180, 360};

    // Fields are compared before the region is read, and all four region numbers must be finite
    // before any range is tested: latitude 400 with a span of 1e400, which overflows a double,
    // gives the finite-number message. Spans must be above zero, so 0 and -1 fail, as do 180.1 and
    // 360.1 at the other end. At 10 the search key must still be present, while content may be
    // absent or null.
    runCases({
        {"no opening region", 9, withRegion(u"null"_s), noRegion},
        {"widest region", 9, withRegion(region(u"-90"_s, u"180"_s, u"180"_s, u"360"_s)), widest},
        {"placeIdentifier bound to its own name", 9, withFields(map9, placeIdentifier),
         invalid(fieldsDiffer)},
        {"a number as binding", 10, withFields(map10, numericTitle), invalid(fieldsDiffer)},
        {"a null binding", 9, withFields(map9, nullColor), invalid(fieldsDiffer)},
        {"an extra binding at 10", 10, withFields(map10, extraField), invalid(fieldsDiffer)},
        {"an extra binding at 9", 9, withFields(map9, extraField),
         invalid(u"$.views[0].map.fields contains unknown structural properties"_s)},
        {"a missing binding", 10, withFields(map10, missingGlyph),
         invalid(u"$.views[0].map.fields has missing glyph properties"_s)},
        {"fields not an object", 9, withFields(map9, u"[]"_s),
         invalid(u"$.views[0].map.fields must be an object"_s)},
        {"no map binding", 9, map9.with(u"map"_s, u"null"_s),
         invalid(u"$.views[0].map must be an object"_s)},
        {"map without opening view", 9, map9.with(u"map"_s, uR"({"fields":{}})"_s),
         invalid(u"$.views[0].map has missing openingView properties"_s)},
        {"fields checked before the region", 9,
         map9.with(u"map"_s, mapBinding(placeIdentifier, u"1"_s)), invalid(fieldsDiffer)},
        {"region not an object", 9, withRegion(u"\"world\""_s),
         invalid(u"$.views[0].map.openingView must be an object"_s)},
        {"region member missing", 9,
         withRegion(uR"({"latitude":1,"longitude":2,"latitudeDelta":3})"_s),
         invalid(u"$.views[0].map.openingView has missing longitudeDelta properties"_s)},
        {"zero latitude span", 9, withRegion(region(u"0"_s, u"0"_s, u"0"_s, u"1"_s)),
         invalid(badRegion)},
        {"negative longitude span", 9, withRegion(region(u"0"_s, u"0"_s, u"1"_s, u"-1"_s)),
         invalid(badRegion)},
        {"latitude beyond the pole", 9, withRegion(region(u"90.0001"_s, u"0"_s, u"1"_s, u"1"_s)),
         invalid(badRegion)},
        {"longitude beyond the date line", 9,
         withRegion(region(u"0"_s, u"-180.5"_s, u"1"_s, u"1"_s)), invalid(badRegion)},
        {"latitude span too wide", 9, withRegion(region(u"0"_s, u"0"_s, u"180.1"_s, u"1"_s)),
         invalid(badRegion)},
        {"longitude span too wide", 9, withRegion(region(u"0"_s, u"0"_s, u"1"_s, u"360.1"_s)),
         invalid(badRegion)},
        {"longitude as a string", 9, withRegion(region(u"0"_s, u"\"10\""_s, u"1"_s, u"1"_s)),
         invalid(finite)},
        {"null latitude", 9, withRegion(region(u"null"_s, u"0"_s, u"1"_s, u"1"_s)),
         invalid(finite)},
        {"overflowing span", 9, withRegion(region(u"0"_s, u"0"_s, u"1e999"_s, u"1"_s)),
         invalid(finite)},
        {"non-finite number before an invalid one", 9,
         withRegion(region(u"400"_s, u"0"_s, u"1"_s, u"1e400"_s)), invalid(finite)},
        // Versions above 9: no strict key rules, but Map still binds nothing else.
        {"content object at 10", 10, map10.with(u"content"_s, u"{}"_s),
         invalid(u"Invalid Map bindings"_s)},
        {"null content at 10", 10, map10.with(u"content"_s, u"null"_s),
         expectedView(ChannelViewKind::map)},
        {"no search key at 10", 10, map10.without(u"search"_s), invalid(u"Invalid Map bindings"_s)},
        {"events binding at 10", 10, map10.with(u"eventFields"_s, eventFieldsJSON),
         invalid(u"Invalid Map bindings"_s)},
        {"unknown keys at 10", 10, map10.with(u"extra"_s, u"1"_s).with(u"publication"_s, u"{}"_s),
         expectedView(ChannelViewKind::map)},
        {"null start collection", 9, map9.with(u"startCollectionId"_s, u"null"_s),
         invalid(u"$.views[0].startCollectionId must be a string"_s)},
    });
}

} // namespace
} // namespace orrisweave
