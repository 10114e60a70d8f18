/*
 * Checks records against a type of forty fields by two routes, a reused RecordValueChecker and the
 * one-record validateRecordValues, and expects the same first failure from both. The type comes
 * from wideType, the records are parsed from JSON text by recordWith, and failureOf turns a thrown
 * error into an optional so that success and failure compare alike. The second test reads a global
 * counter to show that one checker keeps a field's options from record to record.
 */
#include "core/model/check_work_counters.h"
#include "core/model/contract_error.h"
#include "core/model/object_type_value_checks.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

ChannelField field(const QString& key, ChannelFieldKind kind, bool required = false) {
    return ChannelField{key, u"Name"_s, kind, required, std::nullopt};
}

// Forty fields, far more than the records below have values, so that they are checked by their
// values; the failure reported must still be the first in declared field order.
ChannelObjectType wideType() {
    ChannelObjectType type;
    type.key = u"wide"_s;
    type.name = u"Wide"_s;
    type.version = 1;
    for (int i = 0; i < 40; ++i) {
        type.fields.push_back(field(u"f"_s + QString::number(i), ChannelFieldKind::text));
    }
    type.fields[5].kind = ChannelFieldKind::integer;
    // f10 and f30 are the only required fields, so a record that is to pass must give both a
    // value.
    type.fields[10].required = true;
    type.fields[20].kind = ChannelFieldKind::url;
    type.fields[30] = field(u"f30"_s, ChannelFieldKind::boolean, true);
    type.fields[35].kind = ChannelFieldKind::choice;
    type.fields[35].configuration = checkJSONDocument(R"({"options":["a","b"]})", 64);
    // Canonically equal keys, precomposed and decomposed: one value answers both.
    type.fields[38] = field(u"\u00E9"_s, ChannelFieldKind::text);
    // The string "text" under the precomposed key satisfies the text field at 38 but fails the
    // integer field at 39, which is why that case below expects the integer message.
    type.fields[39] = field(u"e\u0301"_s, ChannelFieldKind::integer);
    type.display.titleField = u"f0"_s;
    return type;
}

ChannelRecord recordWith(const QByteArray& values) {
    ChannelRecord record;
    record.slug = u"r"_s;
    record.values = ChannelRecordValues(checkJSONDocument(values, 64));
    return record;
}

// Only ChannelContractError becomes a value; an exception of another type leaves this function and
// fails the test.
template <typename Check> std::optional<ChannelContractError> failureOf(Check check) {
    try {
        check();
    } catch (const ChannelContractError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(RecordValueCheckerTest, ReportsTheFirstFailureInFieldOrderForSparseRecords) {
    const auto missing =
        ChannelContractError::invalidManifest(u"a required record field is missing or null"_s);
    // Several records hold two faults to fix the order of reporting. The one with a string in f5
    // also lacks the required f10, but f5 is declared earlier, so the integer message wins.
    // Likewise the URL in f20 is reported before the missing f30, and the number in f10 before the
    // string in f30.
    const struct {
        const char* values;
        std::optional<ChannelContractError> expected;
    } cases[] = {
        {R"({"f10":"x","f30":true})", std::nullopt},
        {R"({"f10":"x","f30":true,"f35":"b","unknown":1})", std::nullopt},
        {R"({"f30":true})", missing},
        {R"({"f10":"x","f30":null})", missing},
        {R"({"f5":"x","f30":true})",
         ChannelContractError::invalidManifest(u"an integer field has an invalid value"_s)},
        {R"({"f10":"x","f20":"https://user@example.org/"})",
         ChannelContractError::unsafeURL(u"https://user@example.org/"_s)},
        {R"({"f10":1,"f30":"yes"})",
         ChannelContractError::invalidManifest(u"a text field has a non-string value"_s)},
        {R"({"f10":"x","f30":"yes"})",
         ChannelContractError::invalidManifest(u"a Boolean field has a non-Boolean value"_s)},
        {R"({"f10":"x","f30":true,"f35":"c"})",
         ChannelContractError::invalidManifest(
             u"a choice field has a value outside its configured options"_s)},
        {"{\"f10\":\"x\",\"f30\":true,\"\xC3\xA9\":\"text\"}",
         ChannelContractError::invalidManifest(u"an integer field has an invalid value"_s)},
    };
    const ChannelObjectType type = wideType();
    // One checker serves all the cases, so anything a failed record left behind in it would show
    // in a later case.
    RecordValueChecker checker(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        const ChannelRecord record = recordWith(c.values);
        EXPECT_EQ(failureOf([&] { checker.check(record, type); }), c.expected);
        // The one-record form walks the fields in declared order: the same answer.
        EXPECT_EQ(failureOf([&] { validateRecordValues(record, type, true); }), c.expected);
    }
}

TEST(RecordValueCheckerTest, ReadsTheOptionsOfAChoiceFieldOnce) {
    const ChannelObjectType type = wideType();
    RecordValueChecker checker(true);
    // The counters outlive a single test, so they are cleared here to count just the comparisons
    // of the loop below.
    manifestCheckCounters() = {};
    // The record is rebuilt on each pass while the type stays the same object. Reading both
    // options again for each record would give 200 + 100 comparisons instead of 102.
    for (int i = 0; i < 100; ++i) {
        const ChannelRecord record = recordWith(R"({"f10":"x","f30":true,"f35":"a"})");
        EXPECT_EQ(failureOf([&] { checker.check(record, type); }), std::nullopt);
    }
    // Two options read, then one look-up per value.
    EXPECT_EQ(manifestCheckCounters().optionComparisons, 2u + 100u);
}

} // namespace
} // namespace orrisweave
