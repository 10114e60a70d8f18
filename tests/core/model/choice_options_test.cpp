/*
 * Checks which JSON values a field's list of options lets through, and that the work stays linear
 * in the number of options. Each case builds the options from a configuration and asks about one
 * value; the second test reads a shared work counter to show that neither building nor asking
 * compares options pair by pair.
 */
#include "core/model/check_work_counters.h"
#include "core/model/choice_options.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

JSONValue json(const QByteArray& text) {
    return checkJSONDocument(text, 64);
}

TEST(ChoiceOptionsTest, AcceptsExactlyTheOptionTexts) {
    // Without an options array there is no restriction and the text passes. An array that is
    // empty, repeats an option or holds something other than text accepts nothing, not even the
    // options that are well formed.
    const struct {
        const char* configuration;
        const char* value;
        bool accepted;
    } cases[] = {
        {R"({"options":["red","green"]})", R"("green")", true},
        {R"({"options":["red","green"]})", R"("green ")", false},
        {R"({"options":["red","green"]})", "1", false},
        {R"({"other":["red"]})", R"("any")", true},
        {R"({"options":"red"})", R"("any")", true},
        {R"({"options":[]})", R"("red")", false},
        {R"({"options":["red",1]})", R"("red")", false},
        {R"({"options":["red","red"]})", R"("red")", false},
        // Options beyond ASCII: a value must be the option's very text, and two options may not be
        // canonically equal (precomposed and decomposed é; the Kelvin sign and K).
        {"{\"options\":[\"caf\xC3\xA9\",\"tea\"]}", "\"caf\xC3\xA9\"", true},
        {"{\"options\":[\"caf\xC3\xA9\",\"tea\"]}", "\"cafe\xCC\x81\"", false},
        {"{\"options\":[\"caf\xC3\xA9\",\"cafe\xCC\x81\"]}", "\"caf\xC3\xA9\"", false},
        {"{\"options\":[\"\xE2\x84\xAA\",\"K\"]}", "\"K\"", false},
        {"{\"options\":[\"\xE2\x84\xAA\",\"k\"]}", "\"k\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configuration) + " " + c.value);
        EXPECT_EQ(ChoiceOptions(json(c.configuration)).accepts(json(c.value)), c.accepted);
    }
    EXPECT_TRUE(ChoiceOptions(std::nullopt).accepts(json(R"("any")")));
}

TEST(ChoiceOptionsTest, LooksEachValueUpOnceHoweverManyOptionsThereAre) {
    QByteArray configuration = R"({"options":[)";
    for (int i = 0; i < 10'000; ++i) {
        configuration += (i == 0 ? "\"o" : ",\"o") + QByteArray::number(i) + '"';
    }
    configuration += "]}";
    // The counters outlive a single test, so they are cleared before the options are built.
    manifestCheckCounters() = {};
    const ChoiceOptions options(json(configuration));
    // One count for each option: the check for duplicates does not compare pairs, which would take
    // about 50 million steps here.
    EXPECT_EQ(manifestCheckCounters().optionComparisons, 10'000u);
    for (int i = 0; i < 10'000; i += 7) {
        EXPECT_TRUE(options.accepts(JSONValue::string(u"o"_s + QString::number(i))));
    }
    EXPECT_FALSE(options.accepts(JSONValue::string(u"o10000"_s)));
    // Steps of 7 from 0 to 9996 make 1,429 lookups, and the refused value costs one more, no
    // dearer than a hit.
    EXPECT_EQ(manifestCheckCounters().optionComparisons, 10'000u + 1'429u + 1u);
}

} // namespace
} // namespace orrisweave
