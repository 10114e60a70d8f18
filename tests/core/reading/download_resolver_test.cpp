/*
 * Resolves one downloads view over a small snapshot and compares the rows, or the exact error,
 * with what is expected. The base snapshot is valid and places two records three times; each
 * failure case starts from a new copy and breaks it in the view, its bindings, the placements, the
 * schema or the record values. The error tests therefore also fix which check speaks first when
 * more than one thing is wrong.
 */
#include "core/reading/download_resolver.h"
#include "tests/support/snapshot_fixtures.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace reading_test;

const QUuid channelID = uuid(1);
const QUuid fileTypeID = uuid(10);
const QUuid firstRecordID = uuid(20);
const QUuid secondRecordID = uuid(21);
const QUuid collectionID = uuid(30);
const QUuid viewID = uuid(50);

// size is required but not bound by the view, and notes is an unbound long text. They show that
// fields outside the bindings do not disturb a row. Version 3 matters to the case that asks for
// version 4.
ChannelObjectType fileType() {
    ChannelObjectType type;
    type.id = fileTypeID;
    type.key = u"file"_s;
    type.name = u"File"_s;
    type.version = 3;
    type.display.titleField = u"name"_s;
    type.fields = {
        field(u"name"_s, ChannelFieldKind::text, true),
        field(u"href"_s, ChannelFieldKind::url, true),
        field(u"changed"_s, ChannelFieldKind::dateTime, false),
        field(u"kind"_s, ChannelFieldKind::text, false),
        field(u"notes"_s, ChannelFieldKind::longText, false),
        field(u"size"_s, ChannelFieldKind::integer, true),
    };
    return type;
}

Values fullValues() {
    return {
        {u"name"_s, text(u"Report.pdf"_s)},
        {u"href"_s, text(u"https://files.example.com/report.pdf"_s)},
        {u"changed"_s, text(u"2024-05-01T12:30:00Z"_s)},
        {u"kind"_s, text(u"PDF"_s)},
        {u"size"_s, number(u"1024"_s)},
    };
}

// Leaves out the optional changed and kind, and also the required size. The record still gives a
// row, so the resolver reads the bound fields and does not check the record against its whole
// schema.
Values minimalValues() {
    return {
        {u"name"_s, text(u"Notes.txt"_s)},
        {u"href"_s, text(u"https://files.example.com/notes.txt"_s)},
    };
}

// The given values go to the first record, which fills rows 0 and 2. The second record keeps its
// minimal values, so a bad value passed in is met at the first placement.
ChannelSnapshot downloadsSnapshot(Values firstValues = fullValues()) {
    ChannelSnapshot snapshot;
    snapshot.channel.id = channelID;
    snapshot.objectTypes = {fileType()};
    snapshot.records = {record(firstRecordID, fileType(), std::move(firstValues)),
                        record(secondRecordID, fileType(), minimalValues())};
    // The first record is placed again at the end, so a test can tell one row per placement from
    // one row per record.
    snapshot.collections = {
        collection(collectionID, {
                                     ChannelPlacement::record(uuid(40), firstRecordID),
                                     ChannelPlacement::record(uuid(41), secondRecordID),
                                     ChannelPlacement::record(uuid(42), firstRecordID),
                                 })};
    ChannelView downloads = view(viewID, ChannelViewKind::downloads, collectionID);
    downloads.downloadFields = ChannelDownloadFields{u"name"_s, u"href"_s, u"changed"_s, u"kind"_s};
    snapshot.views = {downloads};
    return snapshot;
}

// Takes the first view, so the changes made by a case must leave at least one view in the
// snapshot.
std::vector<ChannelDownloadRow> resolve(const ChannelSnapshot& snapshot) {
    return ChannelDownloadResolver::validateDownloadBindings(snapshot, snapshot.views.front());
}

// Keeps milliseconds, the finest step QDateTime has. The case with seven fraction digits adds its
// fraction separately for that reason.
Instant instant(const QString& isoText) {
    return Instant::fromMilliseconds(
        QDateTime::fromString(isoText, Qt::ISODateWithMs).toMSecsSinceEpoch());
}

TEST(ChannelDownloadResolverTest, GivesOneRowPerPlacementInPlacementOrder) {
    const std::vector<ChannelDownloadRow> rows = resolve(downloadsSnapshot());
    // A row id is made of channel, record and placement. The second row has neither time nor type,
    // because its record omits both, and that is no error.
    const std::vector<ChannelDownloadRow> expected = {
        {{channelID, firstRecordID, uuid(40)},
         u"Report.pdf"_s,
         *ChannelURL::parse(u"https://files.example.com/report.pdf"_s),
         instant(u"2024-05-01T12:30:00Z"_s),
         u"PDF"_s},
        {{channelID, secondRecordID, uuid(41)},
         u"Notes.txt"_s,
         *ChannelURL::parse(u"https://files.example.com/notes.txt"_s),
         std::nullopt,
         std::nullopt},
        {{channelID, firstRecordID, uuid(42)},
         u"Report.pdf"_s,
         *ChannelURL::parse(u"https://files.example.com/report.pdf"_s),
         instant(u"2024-05-01T12:30:00Z"_s),
         u"PDF"_s},
    };
    EXPECT_EQ(rows, expected);
    // Rows 0 and 2 differ in nothing but the placement id, so both the comparison and the hash of
    // an id must take the placement into account.
    EXPECT_NE(rows[0].id, rows[2].id);
    EXPECT_NE(qHash(rows[0].id), qHash(rows[2].id));
}

// A collection that exists but holds nothing is a valid view with no rows, unlike a missing
// collection, which is an error in the next test.
TEST(ChannelDownloadResolverTest, AnEmptyCollectionGivesNoRows) {
    ChannelSnapshot snapshot = downloadsSnapshot();
    snapshot.collections.front().placements.clear();
    EXPECT_TRUE(resolve(snapshot).empty());
}

// change edits the valid snapshot in place, and message is the full text of the invalid manifest
// error that must follow.
struct SnapshotCase {
    const char* name;
    std::function<void(ChannelSnapshot&)> change;
    QString message;
};

void expectFailures(const std::vector<SnapshotCase>& cases) {
    for (const SnapshotCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Built again for each entry, so the changes of one case do not add up with those of the
        // next.
        ChannelSnapshot snapshot = downloadsSnapshot();
        entry.change(snapshot);
        expectInvalidManifest([&] { resolve(snapshot); }, entry.message);
    }
}

// Returns a reference into the snapshot, so an assignment changes the view itself. The view must
// still have its bindings, as the optional is dereferenced without a test.
ChannelDownloadFields& bindings(ChannelSnapshot& snapshot) {
    return *snapshot.views.front().downloadFields;
}

// A wrong kind, missing bindings, no start collection and an id that names no collection all give
// one message. In the first case the bindings are still present, so the kind is checked for
// itself.
TEST(ChannelDownloadResolverTest, RefusesViewsWithoutBindingsOrCollection) {
    const QString message = u"Downloads requires field bindings and a collection"_s;
    expectFailures({
        {"another kind", [](auto& s) { s.views.front().kind = ChannelViewKind::browse; }, message},
        {"no bindings", [](auto& s) { s.views.front().downloadFields.reset(); }, message},
        {"no start collection", [](auto& s) { s.views.front().startCollectionID.reset(); },
         message},
        {"unknown collection", [](auto& s) { s.views.front().startCollectionID = uuid(99); },
         message},
    });
}

TEST(ChannelDownloadResolverTest, RequiresDistinctNonBlankBindingKeys) {
    const QString message = u"Download bindings must be distinct nonempty field keys"_s;
    // Blank covers more than ASCII: a key of space, tab and line feed is refused, and so is one
    // ideographic space (U+3000). The equal keys sit in different pairs of bindings, so comparing
    // neighbours alone would not be enough.
    expectFailures({
        {"same key twice", [](auto& s) { bindings(s).fileType = u"name"_s; }, message},
        {"url equals modifiedAt", [](auto& s) { bindings(s).modifiedAt = u"href"_s; }, message},
        {"empty key", [](auto& s) { bindings(s).fileType = QString(); }, message},
        {"blank key", [](auto& s) { bindings(s).modifiedAt = u" \t\n"_s; }, message},
        {"blank after a canonical twin", [](auto& s) { bindings(s).fileName = u"\u3000"_s; },
         message},
        // Keys are compared untrimmed: " name" is a different key, and no field has it.
        {"key with surrounding blanks", [](auto& s) { bindings(s).fileType = u" name"_s; },
         u"Download binding ' name' requires a compatible schema field"_s},
    });
}

TEST(ChannelDownloadResolverTest, RequiresRecordPlacementsOfKnownTypes) {
    const QString message =
        u"Downloads placements must resolve a record and its object-type version"_s;
    // The first three cases append a fourth placement behind three good ones, so the error must
    // end a pass that has already made rows. The last two change the second record instead:
    // version 4 of a type known at version 3, and a type id that is not in the snapshot.
    expectFailures({
        {"collection placement",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelPlacement::collection(uuid(43), collectionID));
         },
         message},
        {"external link",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelExternalPlacement{uuid(43), u"Elsewhere"_s, std::nullopt, std::nullopt,
                                          *ChannelURL::parse(u"https://example.com/"_s)});
         },
         message},
        {"unknown record",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelPlacement::record(uuid(43), uuid(98)));
         },
         message},
        {"unknown type version", [](auto& s) { s.records.back().objectTypeVersion = 4; }, message},
        {"unknown type id", [](auto& s) { s.records.back().objectTypeID = uuid(97); }, message},
    });
}

TEST(ChannelDownloadResolverTest, RequiresCompatibleSchemaFields) {
    // Gives a reference into the snapshot, so the caller's change reaches the schema that is
    // resolved.
    const auto fieldNamed = [](ChannelSnapshot& s, const QString& key) -> ChannelField& {
        for (ChannelField& f : s.objectTypes.front().fields) {
            if (f.key == key) {
                return f;
            }
        }
        // A misspelt key ends the test with an exception, where quietly changing nothing would
        // leave the snapshot valid and the failure harder to read.
        throw std::logic_error("no such field");
    };
    // The file name needs a required text field and the address a required URL field. The time
    // needs a date-time field and the type a plain text field; a date or a long text will not do.
    // The message names the bound key, not the role it is bound to.
    expectFailures({
        {"optional file name", [&](auto& s) { fieldNamed(s, u"name"_s).required = false; },
         u"Download binding 'name' requires a compatible schema field"_s},
        {"file name of long text",
         [&](auto& s) { fieldNamed(s, u"name"_s).kind = ChannelFieldKind::longText; },
         u"Download binding 'name' requires a compatible schema field"_s},
        {"optional address", [&](auto& s) { fieldNamed(s, u"href"_s).required = false; },
         u"Download binding 'href' requires a compatible schema field"_s},
        {"address of text",
         [&](auto& s) { fieldNamed(s, u"href"_s).kind = ChannelFieldKind::text; },
         u"Download binding 'href' requires a compatible schema field"_s},
        {"time of date",
         [&](auto& s) { fieldNamed(s, u"changed"_s).kind = ChannelFieldKind::date; },
         u"Download binding 'changed' requires a compatible schema field"_s},
        {"type of long text",
         [&](auto& s) { fieldNamed(s, u"kind"_s).kind = ChannelFieldKind::longText; },
         u"Download binding 'kind' requires a compatible schema field"_s},
        {"type bound to a missing field", [](auto& s) { bindings(s).fileType = u"format"_s; },
         u"Download binding 'format' requires a compatible schema field"_s},
        {"first failing binding in table order",
         [](auto& s) {
             // Both the type and the address are bound to missing fields. The error names link, so
             // the address binding is checked before the type binding, whatever the order in which
             // they were set.
             bindings(s).fileType = u"format"_s;
             bindings(s).url = u"link"_s;
         },
         u"Download binding 'link' requires a compatible schema field"_s},
    });
}

// changed and kind may be required or optional in the schema. The second record omits both, so the
// three rows also show that a missing value is not refused on account of the required flag.
TEST(ChannelDownloadResolverTest, AcceptsRequiredOrOptionalMetadataFields) {
    ChannelSnapshot snapshot = downloadsSnapshot();
    for (ChannelField& f : snapshot.objectTypes.front().fields) {
        f.required = true;
    }
    EXPECT_EQ(resolve(snapshot).size(), 3u);
}

// An empty optional means that the row must have no such value. For fileType that differs from an
// empty string, which is kept as published.
struct AcceptedValues {
    const char* name;
    Values values;
    QString fileName;
    std::optional<Instant> modifiedAt;
    std::optional<QString> fileType;
};

TEST(ChannelDownloadResolverTest, KeepsPublishedTextsAndParsesTimes) {
    const Values full = fullValues();
    const Instant published = instant(u"2024-05-01T12:30:00Z"_s);
    // Lengths are counted in UTF-16 code units: U+1F4C4 takes two, so 100 of them just reach the
    // limit of 200 for a file name. The limit for a type is 120. Blanks at the ends are kept, not
    // trimmed. The offset case gives the usual time, since 18:00 at +05:30 is 12:30 UTC.
    const std::vector<AcceptedValues> cases = {
        {"200 code units", with(full, u"name"_s, text(QString(200, u'n'))), QString(200, u'n'),
         published, u"PDF"_s},
        {"100 astral characters", with(full, u"name"_s, text((u"\U0001F4C4"_s).repeated(100))),
         (u"\U0001F4C4"_s).repeated(100), published, u"PDF"_s},
        {"surrounding blanks kept", with(full, u"name"_s, text(u"  a.zip "_s)), u"  a.zip "_s,
         published, u"PDF"_s},
        {"offset", with(full, u"changed"_s, text(u"2024-05-01T18:00:00+05:30"_s)), u"Report.pdf"_s,
         published, u"PDF"_s},
        {"seven fraction digits", with(full, u"changed"_s, text(u"2024-05-01T12:30:00.1234567Z"_s)),
         u"Report.pdf"_s, published.addingSeconds(0.1234567), u"PDF"_s},
        {"no time", with(full, u"changed"_s, std::nullopt), u"Report.pdf"_s, std::nullopt,
         u"PDF"_s},
        {"no type", with(full, u"kind"_s, std::nullopt), u"Report.pdf"_s, published, std::nullopt},
        {"empty type", with(full, u"kind"_s, text(QString())), u"Report.pdf"_s, published,
         QString()},
        {"120 code units of type", with(full, u"kind"_s, text(QString(120, u't'))), u"Report.pdf"_s,
         published, QString(120, u't')},
        {"type with blanks", with(full, u"kind"_s, text(u" zip archive "_s)), u"Report.pdf"_s,
         published, u" zip archive "_s},
    };
    for (const AcceptedValues& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::vector<ChannelDownloadRow> rows = resolve(downloadsSnapshot(entry.values));
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].fileName, entry.fileName);
        // Presence is compared first and stops the test on a difference, so the dereference below
        // cannot meet an empty time.
        ASSERT_EQ(rows[0].modifiedAt.has_value(), entry.modifiedAt.has_value());
        if (entry.modifiedAt) {
            // The fraction of seven digits is reached by different sums on the two sides, so the
            // last bits may differ and a tolerant comparison is used.
            EXPECT_DOUBLE_EQ(rows[0].modifiedAt->secondsSince1970,
                             entry.modifiedAt->secondsSince1970);
        }
        EXPECT_EQ(rows[0].fileType, entry.fileType);
    }
}

// Holds a whole error and not just a message, because a refused address gives another kind of
// error, which carries the address text.
struct RefusedValues {
    const char* name;
    Values values;
    ChannelContractError expected;
};

TEST(ChannelDownloadResolverTest, RefusesBadRecordValues) {
    const Values full = fullValues();
    const auto invalid = [](const QString& message) {
        return ChannelContractError::invalidManifest(message);
    };
    // Covers a name that is missing, not a string, blank, too long or holding a control or format
    // character. An address that is missing or not a string gives it too; an address that is a
    // string but not allowed gives the unsafe URL error instead.
    const ChannelContractError badNameOrURL =
        invalid(u"Downloads requires a valid file name and URL"_s);
    // Null does not count as omitted: leaving out changed or kind is accepted, but an explicit
    // null is refused like a number or a boolean.
    const ChannelContractError notAString =
        invalid(u"Optional download metadata must be an omitted value or a string"_s);
    // Given for any text the date parser refuses, so an empty text, a space for the T and month 13
    // end here as well, although their fault is not the zone.
    const ChannelContractError noZone = invalid(u"Download date must include a time zone"_s);
    const ChannelContractError badType = invalid(u"Download type text is invalid"_s);
    // The lengths are one step over the limits accepted above: 201 units for a name, 101 astral
    // characters (202 units), and 121 units for a type. A no-break space counts as blank, and the
    // left-to-right mark and soft hyphen as format characters.
    const std::vector<RefusedValues> cases = {
        {"no file name", with(full, u"name"_s, std::nullopt), badNameOrURL},
        {"file name of a number", with(full, u"name"_s, number(u"7"_s)), badNameOrURL},
        {"file name of null", with(full, u"name"_s, JSONValue::null()), badNameOrURL},
        {"empty file name", with(full, u"name"_s, text(QString())), badNameOrURL},
        {"blank file name", with(full, u"name"_s, text(u" \u00A0\n"_s)), badNameOrURL},
        {"201 code units", with(full, u"name"_s, text(QString(201, u'n'))), badNameOrURL},
        {"101 astral characters", with(full, u"name"_s, text((u"\U0001F4C4"_s).repeated(101))),
         badNameOrURL},
        {"tab inside", with(full, u"name"_s, text(u"a\tb.zip"_s)), badNameOrURL},
        {"format character", with(full, u"name"_s, text(u"a\u200Eb.zip"_s)), badNameOrURL},
        {"no address", with(full, u"href"_s, std::nullopt), badNameOrURL},
        {"address of a number", with(full, u"href"_s, number(u"1"_s)), badNameOrURL},
        {"plain HTTP", with(full, u"href"_s, text(u"http://files.example.com/a.zip"_s)),
         ChannelContractError::unsafeURL(u"http://files.example.com/a.zip"_s)},
        {"private host", with(full, u"href"_s, text(u"https://192.168.1.1/a.zip"_s)),
         ChannelContractError::unsafeURL(u"https://192.168.1.1/a.zip"_s)},
        {"time of null", with(full, u"changed"_s, JSONValue::null()), notAString},
        {"time of a number", with(full, u"changed"_s, number(u"1714566600"_s)), notAString},
        {"empty time", with(full, u"changed"_s, text(QString())), noZone},
        {"time without zone", with(full, u"changed"_s, text(u"2024-05-01T12:30:00"_s)), noZone},
        {"space for T", with(full, u"changed"_s, text(u"2024-05-01 12:30:00Z"_s)), noZone},
        {"eight fraction digits",
         with(full, u"changed"_s, text(u"2024-05-01T12:30:00.12345678Z"_s)), noZone},
        {"impossible date", with(full, u"changed"_s, text(u"2024-13-01T12:30:00Z"_s)), noZone},
        {"type of null", with(full, u"kind"_s, JSONValue::null()), notAString},
        {"type of true", with(full, u"kind"_s, JSONValue::boolean(true)), notAString},
        {"121 code units of type", with(full, u"kind"_s, text(QString(121, u't'))), badType},
        {"type with a line break", with(full, u"kind"_s, text(u"zip\narchive"_s)), badType},
        {"type with a soft hyphen", with(full, u"kind"_s, text(u"zip\u00ADarchive"_s)), badType},
        // The file name is read before the address, the address before the time.
        {"bad name and bad address",
         with(with(full, u"name"_s, text(QString())), u"href"_s, text(u"http://x.example/"_s)),
         badNameOrURL},
        {"bad address and bad time",
         with(with(full, u"href"_s, text(u"http://x.example/"_s)), u"changed"_s, JSONValue::null()),
         ChannelContractError::unsafeURL(u"http://x.example/"_s)},
    };
    for (const RefusedValues& entry : cases) {
        SCOPED_TRACE(entry.name);
        const ChannelSnapshot snapshot = downloadsSnapshot(entry.values);
        expectContractError([&] { resolve(snapshot); }, entry.expected);
    }
}

// The good first record does not save the view: the resolver throws at the second placement, so
// the caller gets no partial list. A host under .local is refused even over HTTPS.
TEST(ChannelDownloadResolverTest, OneUnsafeAddressEndsTheWholeView) {
    ChannelSnapshot snapshot = downloadsSnapshot();
    // The second record is changed directly, because downloadsSnapshot takes values for the first
    // one alone.
    snapshot.records.back().values = ChannelRecordValues::fromMembers(
        with(minimalValues(), u"href"_s, text(u"https://printer.local/notes.txt"_s)));
    expectContractError([&] { resolve(snapshot); },
                        ChannelContractError::unsafeURL(u"https://printer.local/notes.txt"_s));
}

} // namespace
} // namespace orrisweave
