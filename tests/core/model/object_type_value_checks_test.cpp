/*
 * Checks the rules for object types and for the values stored in their records, together with the
 * error that reports each violation. Small builders make a valid type or field, table rows change
 * one detail, and failureOf turns the outcome into an optional error that is compared with the
 * expected one. The tests move from type definitions to single values, then to whole records and
 * addresses. Where an input breaks several rules, the expected error shows which check comes
 * first, so the order of checks is part of the behaviour held fixed here.
 */
#include "core/model/contract_error.h"
#include "core/model/object_type_value_checks.h"
#include "core/model/strict_json_scanner.h"
#include "tests/support/contract_error_expectations.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Fragments such as 1 or "" are complete documents here, which lets the tables hold a single field
// value as its JSON text.
JSONValue json(const char* text) {
    return checkJSONDocument(QByteArray(text), 64);
}

using test_support::failureOf;

// Returns an optional so that a row can hold either this or std::nullopt, and so that it compares
// directly with the result of failureOf.
std::optional<ChannelContractError> invalid(const char* message) {
    return ChannelContractError::invalidManifest(QString::fromUtf8(message));
}

// The error holds the refused address itself, so a row repeats its input as the expected text.
std::optional<ChannelContractError> unsafe(const char* text) {
    return ChannelContractError::unsafeURL(QString::fromUtf8(text));
}

// By default the field is not required and has no configuration. Fields made here share one
// display name, which is allowed: only their keys must differ.
ChannelField field(const char* key, ChannelFieldKind kind, bool required = false,
                   std::optional<JSONValue> configuration = std::nullopt) {
    return ChannelField{QString::fromUtf8(key), u"Name"_s, kind, required,
                        std::move(configuration)};
}

// A type with a text title field plus `extra`, titled by "title".
ChannelObjectType typeWith(std::vector<ChannelField> extra) {
    ChannelObjectType type;
    type.key = u"book"_s;
    type.name = u"Book"_s;
    type.version = 1;
    // Names the text field added on the next line. The title role must point to an existing text
    // field, so without this pair the base type would already be refused.
    type.display.titleField = u"title"_s;
    type.fields = {field("title", ChannelFieldKind::text)};
    // The extra fields follow the title, which fixes the declared order that record validation
    // goes by.
    type.fields.insert(type.fields.end(), extra.begin(), extra.end());
    return type;
}

TEST(ValidateObjectTypeTest, ChecksFieldsThenDisplayRolesInOrder) {
    // Takes the type by value, so a change works on a copy and plain stays valid for the rows that
    // follow.
    const auto display = [](ChannelObjectType type, auto change) {
        change(type.display);
        return type;
    };
    const ChannelObjectType plain =
        typeWith({field("body", ChannelFieldKind::longText),
                  field("cover", ChannelFieldKind::image), field("link", ChannelFieldKind::url)});
    ChannelObjectType blankName = typeWith({});
    // A space, a line feed and the paragraph separator U+2029: blank means Unicode white space,
    // not just spaces.
    blankName.fields[0].name = u" \n\u2029"_s;
    ChannelObjectType longTitle = typeWith({});
    longTitle.fields[0].kind = ChannelFieldKind::longText;
    // A duplicate key is reported before a bad display role.
    ChannelObjectType duplicateAndBadRole = typeWith({field("title", ChannelFieldKind::text)});
    duplicateAndBadRole.display.titleField = u"missing"_s;

    // The roles differ in what they take: a title needs a text field, while a subtitle also
    // accepts long text, so the same kind fails in one role and passes in the other. Keys are
    // compared exactly, which makes "a" and "a " two identities. A configuration may be absent or
    // an object, while an array or a string is refused. The last message spells the role
    // primaryActionUrlField, unlike the C++ member, so the text cannot be derived from the member
    // name.
    const struct {
        const char* name;
        ChannelObjectType type;
        std::optional<ChannelContractError> failure;
    } cases[] = {
        {"valid type", plain, std::nullopt},
        {"keys differing by a trailing space",
         typeWith({field("a", ChannelFieldKind::text), field("a ", ChannelFieldKind::text)}),
         std::nullopt},
        {"duplicate key before display role", duplicateAndBadRole,
         invalid("field identities must be unique")},
        {"blank key", typeWith({field("  ", ChannelFieldKind::text)}),
         invalid("field.key must not be blank")},
        {"blank name", blankName, invalid("field.name must not be blank")},
        {"array configuration", typeWith({field("x", ChannelFieldKind::text, false, json("[]"))}),
         invalid("field.configuration must be an object or null")},
        {"string configuration",
         typeWith({field("x", ChannelFieldKind::text, false, json(R"("a")"))}),
         invalid("field.configuration must be an object or null")},
        {"object configuration",
         typeWith({field("x", ChannelFieldKind::text, false, json(R"({"a":1})"))}), std::nullopt},
        {"long text title", longTitle, invalid("display.titleField must reference a text field")},
        {"title names no field", display(plain, [](auto& d) { d.titleField = u"nothing"_s; }),
         invalid("display.titleField must reference a text field")},
        {"long text subtitle", display(plain, [](auto& d) { d.subtitleField = u"body"_s; }),
         std::nullopt},
        {"image subtitle", display(plain, [](auto& d) { d.subtitleField = u"cover"_s; }),
         invalid("display.subtitleField must reference a text-compatible field")},
        {"image role on image", display(plain, [](auto& d) { d.imageField = u"cover"_s; }),
         std::nullopt},
        {"image role on url", display(plain, [](auto& d) { d.imageField = u"link"_s; }),
         invalid("display.imageField must reference an image field")},
        {"action role on url", display(plain, [](auto& d) { d.primaryActionURLField = u"link"_s; }),
         std::nullopt},
        {"action role on image",
         display(plain, [](auto& d) { d.primaryActionURLField = u"cover"_s; }),
         invalid("display.primaryActionUrlField must reference a URL field")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { validateObjectType(c.type); }), c.failure) << c.name;
    }
}

// A field kind, the JSON text of a value and the verdict. usesEventDates is handed on to
// validateFieldValue, and the date rows use both settings.
struct ValueCase {
    ChannelFieldKind kind;
    const char* value;
    bool usesEventDates;
    std::optional<ChannelContractError> failure;
};

// Integers are judged by their notation, so 1.0 and 1e3 are refused, while a decimal field takes 3
// as well as 1.5e3 but not 1e999, which no finite double can hold. The dates 2024-02-29 and
// 2023-02-29 get the same verdict with either setting of usesEventDates. URL fields take http and
// https, image fields refuse http. A value of the wrong kind gives an invalid manifest error,
// whereas a string with an unacceptable address gives an unsafeURL error.
TEST(ValidateFieldValueTest, JudgesEachKind) {
    using K = ChannelFieldKind;
    const ValueCase cases[] = {
        {K::text, R"("")", false, std::nullopt},
        {K::longText, "1", false, invalid("a text field has a non-string value")},
        {K::integer, "42", false, std::nullopt},
        {K::integer, "-0", false, std::nullopt},
        {K::integer, "-9223372036854775808", false, std::nullopt},
        {K::integer, "1.0", false, invalid("an integer field has an invalid value")},
        {K::integer, "1e3", false, invalid("an integer field has an invalid value")},
        {K::integer, "9223372036854775808", false,
         invalid("an integer field has an invalid value")},
        {K::integer, R"("42")", false, invalid("an integer field has an invalid value")},
        {K::decimal, "3", false, std::nullopt},
        {K::decimal, "-0.25", false, std::nullopt},
        {K::decimal, "1.5e3", false, std::nullopt},
        {K::decimal, "1e999", false, invalid("a decimal field has an invalid value")},
        {K::decimal, R"("3")", false, invalid("a decimal field has an invalid value")},
        {K::boolean, "false", false, std::nullopt},
        {K::boolean, "0", false, invalid("a Boolean field has a non-Boolean value")},
        {K::date, R"("2024-02-29")", false, std::nullopt},
        {K::date, R"("2023-02-29")", false, invalid("a date field has an invalid value")},
        {K::date, R"("2024-02-29")", true, std::nullopt},
        {K::date, R"("2023-02-29")", true, invalid("a date field has an invalid value")},
        {K::date, R"("2024-2-29")", true, invalid("a date field has an invalid value")},
        {K::date, "20240229", false, invalid("a date field has an invalid value")},
        {K::dateTime, R"("2024-05-01T10:00:00Z")", false, std::nullopt},
        {K::dateTime, R"("2024-05-01T10:00:00.250+02:00")", false, std::nullopt},
        {K::dateTime, R"("2024-05-01T10:00:00")", false,
         invalid("a date-time field has an invalid value")},
        {K::dateTime, R"("2024-05-01")", false, invalid("a date-time field has an invalid value")},
        {K::dateTime, "1", false, invalid("a date-time field has an invalid value")},
        {K::url, R"("http://example.com/a#top")", false, std::nullopt},
        {K::url, R"("HTTPS://example.com")", false, std::nullopt},
        {K::url, R"("https://user@example.com/")", false, unsafe("https://user@example.com/")},
        {K::url, R"("https:///path")", false, unsafe("https:///path")},
        {K::url, R"("ftp://example.com/")", false, unsafe("ftp://example.com/")},
        {K::url, R"("https://exa mple.com/")", false, unsafe("https://exa mple.com/")},
        {K::url, "true", false, invalid("a URL field has a non-string value")},
        {K::image, R"("https://example.com/a.png")", false, std::nullopt},
        {K::image, R"("http://example.com/a.png")", false, unsafe("http://example.com/a.png")},
        {K::image, "[]", false, invalid("an image field has a non-string value")},
        {K::choice, "1", false, invalid("a choice field has a non-string value")},
    };
    for (const ValueCase& c : cases) {
        // The field has no configuration, so the choice row tests only that the value is a string;
        // the options have a test of their own.
        const ChannelField f = field("f", c.kind);
        EXPECT_EQ(failureOf([&] { validateFieldValue(json(c.value), f, c.usesEventDates); }),
                  c.failure)
            << rawText(c.kind).toStdString() << " " << c.value;
    }
}

// Options restrict a choice only when they are an array; without them, or with a plain string in
// their place, "any" is accepted. An array must also be sound as a whole: "red" is refused against
// ["red",1] and ["red","red"] although it is listed. An empty array lets "red" through no more
// than the others do. Letter case counts, so "Green" does not match "green".
TEST(ValidateFieldValueTest, ChoiceOptionsRestrictOnlyAsAnArray) {
    const struct {
        const char* configuration; // nullptr: no configuration
        const char* value;
        bool accepted;
    } cases[] = {
        {nullptr, R"("any")", true},
        {R"({})", R"("any")", true},
        {R"({"options":"red"})", R"("any")", true},
        {R"({"options":["red","green"]})", R"("green")", true},
        {R"({"options":["red","green"]})", R"("Green")", false},
        {R"({"options":["red",1]})", R"("red")", false},
        {R"({"options":["red","red"]})", R"("red")", false},
        {R"({"options":[]})", R"("red")", false},
    };
    for (const auto& c : cases) {
        // Stays empty for the nullptr row, which keeps a missing configuration apart from the
        // empty object in the next row.
        std::optional<JSONValue> configuration;
        if (c.configuration != nullptr) {
            configuration = json(c.configuration);
        }
        const ChannelField f = field("f", ChannelFieldKind::choice, false, configuration);
        const auto failure = failureOf([&] { validateFieldValue(json(c.value), f, true); });
        // The same message covers a value that is not listed and an options array that cannot be
        // used.
        EXPECT_EQ(failure, c.accepted ? std::nullopt
                                      : invalid("a choice field has a value outside its "
                                                "configured options"))
            << (c.configuration ? c.configuration : "none") << " " << c.value;
    }
}

TEST(ValidateRecordValuesTest, RequiredFieldsAndValuesInDeclaredOrder) {
    // Only done is required. typeWith puts title in front, so the declared order is title, done,
    // count, when.
    const ChannelObjectType type = typeWith({field("done", ChannelFieldKind::boolean, true),
                                             field("count", ChannelFieldKind::integer),
                                             field("when", ChannelFieldKind::date)});
    // Missing and null count the same: both fail for the required done, and both pass for the
    // optional count. Presence and value are judged together, field by field, and not in two
    // passes: with title 1 and done null, the wrong title is reported although a required field is
    // also null. In the same way the count 1.5 is reported before the bad date behind it.
    const struct {
        const char* values;
        bool usesEventDates;
        std::optional<ChannelContractError> failure;
    } cases[] = {
        {R"({"title":"A","done":false})", true, std::nullopt},
        {R"({"title":"A","done":false,"count":null})", true, std::nullopt},
        {R"({"title":"A","done":null})", true,
         invalid("a required record field is missing or null")},
        {R"({"title":"A"})", true, invalid("a required record field is missing or null")},
        // The first failing field in declared order is reported.
        {R"({"title":1,"done":null})", true, invalid("a text field has a non-string value")},
        {R"({"title":"A","done":true,"count":1.5,"when":"x"})", false,
         invalid("an integer field has an invalid value")},
        {R"({"title":"A","done":true,"when":"2023-02-29"})", false,
         invalid("a date field has an invalid value")},
    };
    for (const auto& c : cases) {
        ChannelRecord record;
        record.values = ChannelRecordValues(json(c.values));
        EXPECT_EQ(failureOf([&] { validateRecordValues(record, type, c.usesEventDates); }),
                  c.failure)
            << c.values;
    }
}

// The address comes back whole, with its query and fragment.
TEST(ValidateFieldURLTest, ReturnsTheAddressItNames) {
    const ChannelURL url = validateFieldURL(u"https://example.com/a?b=c#d"_s, true);
    EXPECT_EQ(url.absoluteString(), u"https://example.com/a?b=c#d"_s);
    // A password without a user name is enough for a refusal, and the error holds the address as
    // it was given.
    EXPECT_EQ(failureOf([] { validateFieldURL(u"https://:secret@example.com/"_s, false); }),
              unsafe("https://:secret@example.com/"));
}

} // namespace
} // namespace orrisweave
