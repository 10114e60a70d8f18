/*
 * Runs the strict JSON scanner over a public set of sample documents and checks its verdict on
 * them. A document's bytes go through readAll into check, which turns the scanner's return or
 * exception into an Outcome for the tests to compare. One test walks the whole directory and
 * judges by file name prefix, while the others pin the exact error for repeated keys and the
 * outcome of chosen i_ files. The samples must be present in the source tree.
 */
#include "core/model/contract_error.h"
#include "core/model/strict_json_scanner.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The public parsing suite: y_ files must pass, n_ files must fail, i_ files may do either.
QString suiteDirectory() {
    return test_support::sourceTreePath(
        QStringLiteral("tests/fixtures/jsontestsuite/test_parsing"));
}

// Documents the suite accepts but this reader refuses by design: their only content is an object
// that repeats a key.
bool repeatsAKey(const QString& name) {
    return name == u"y_object_duplicated_key.json"_s ||
           name == u"y_object_duplicated_key_and_value.json"_s;
}

QByteArray readAll(const QString& path) {
    // A file that cannot be opened fails the test but still yields an empty body, since a fatal
    // assertion cannot be used in a function that returns a value.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

enum class Outcome { accepted, malformed, tooDeep };

Outcome check(const QByteArray& body) {
    try {
        // 64 is the nesting limit, so 500 nested arrays end as tooDeep. Every other contract error
        // becomes malformed, and an exception of another type leaves this function.
        checkJSONDocument(body, 64);
        return Outcome::accepted;
    } catch (const ChannelContractError& error) {
        return error.errorCase() == ChannelContractError::Case::nestingTooDeep ? Outcome::tooDeep
                                                                               : Outcome::malformed;
    }
}

TEST(JSONConformanceTest, AcceptsAndRefusesAsTheSuiteSays) {
    const QStringList names = QDir(suiteDirectory()).entryList({u"*.json"_s}, QDir::Files);
    // A missing directory gives an empty list, so without this stop the loop would check nothing.
    ASSERT_GT(names.size(), 300) << "the suite is missing at " << suiteDirectory().toStdString();
    int accepted = 0;
    int refused = 0;
    int undecided = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const Outcome outcome = check(readAll(suiteDirectory() + u'/' + name));
        if (name.startsWith(u"y_")) {
            EXPECT_EQ(outcome, repeatsAKey(name) ? Outcome::malformed : Outcome::accepted);
            ++accepted;
        } else if (name.startsWith(u"n_")) {
            // tooDeep counts as a refusal too, because a deeply nested n_ file can reach the limit
            // before its syntax error.
            EXPECT_NE(outcome, Outcome::accepted);
            ++refused;
        } else {
            // The verdict is free here, but check must still return rather than let an unexpected
            // exception out.
            ++undecided;
        }
    }
    EXPECT_GT(accepted, 90);
    EXPECT_GT(refused, 180);
    EXPECT_GT(undecided, 30);
}

TEST(JSONConformanceTest, RefusesTheRepeatedKeyDocumentsForTheRepeat) {
    for (const QString& name :
         {u"y_object_duplicated_key.json"_s, u"y_object_duplicated_key_and_value.json"_s}) {
        try {
            checkJSONDocument(readAll(suiteDirectory() + u'/' + name), 64);
            ADD_FAILURE() << name.toStdString() << " accepted";
        } catch (const ChannelContractError& error) {
            // Comparing the whole error ties the refusal to the repeated key; malformed alone
            // could have another cause.
            EXPECT_EQ(error, ChannelContractError::malformedJSON(
                                 u"duplicate object property 'a' at byte 12"_s));
        }
    }
}

TEST(JSONConformanceTest, DecidesTheImplementationDefinedCasesStrictly) {
    // Ill-formed UTF-8 and lone surrogates are refused; deep nesting hits the depth limit;
    // numbers of any size pass as text.
    struct Case {
        const char* name;
        Outcome outcome;
    };
    const Case cases[] = {
        {"i_string_UTF-8_invalid_sequence.json", Outcome::malformed},
        {"i_string_overlong_sequence_2_bytes.json", Outcome::malformed},
        {"i_string_UTF8_surrogate_U+D800.json", Outcome::malformed},
        {"i_string_lone_second_surrogate.json", Outcome::malformed},
        {"i_string_1st_surrogate_but_2nd_missing.json", Outcome::malformed},
        {"i_object_key_lone_2nd_surrogate.json", Outcome::malformed},
        {"i_structure_UTF-8_BOM_empty_object.json", Outcome::malformed},
        {"i_structure_500_nested_arrays.json", Outcome::tooDeep},
        {"i_number_huge_exp.json", Outcome::accepted},
        {"i_number_too_big_neg_int.json", Outcome::accepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(readAll(suiteDirectory() + u'/' + QString::fromLatin1(c.name))), c.outcome);
    }
}

} // namespace
} // namespace orrisweave
