/*
 * Checks the error that reading a Channel can end in: the message it shows, when two errors are
 * equal and which payload it carries. Named factory functions build each error from its case and
 * up to two numbers or a text, and the message is put together from those. Other tests compare
 * whole errors, so they lean on the equality settled here.
 */
#include "core/model/contract_error.h"

#include <QString>
#include <cstring>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(ChannelContractErrorTest, DescribesEveryCase) {
    struct Case {
        ChannelContractError error;
        QString message;
    };
    // One row for each factory, with the full sentence written out. Numbers appear as plain
    // digits, without grouping and with their sign, as in 16777216 and -3, and a text payload goes
    // in unchanged at the end of its sentence.
    const Case cases[] = {
        {ChannelContractError::responseTooLarge(16777216),
         u"The Channel is larger than the supported 16777216-byte limit."_s},
        {ChannelContractError::nestingTooDeep(64),
         u"The Channel data exceeds the supported nesting depth of 64."_s},
        {ChannelContractError::malformedJSON(u"expected ':' after object key at byte 17"_s),
         u"The Channel contains malformed JSON: expected ':' after object key at byte 17"_s},
        {ChannelContractError::invalidManifest(u"$.views must be an array"_s),
         u"The Channel manifest is invalid: $.views must be an array"_s},
        {ChannelContractError::invalidContentType(u"text/html"_s),
         u"The server returned an invalid Channel content type: text/html"_s},
        {ChannelContractError::unsupportedSchemaVersion(-3),
         u"This version of Orrisweave does not support Channel schema version -3. "
         u"Update Orrisweave to read this Channel."_s},
        {ChannelContractError::contentTypeSchemaMismatch(7, 8),
         u"The server declared Channel schema version 7, but the manifest contains version 8."_s},
        {ChannelContractError::unsafeURL(u"http://example.com/"_s),
         u"The Channel contains an unsafe URL: http://example.com/"_s},
        {ChannelContractError::resourceLimitExceeded(u"views count exceeds 100"_s),
         u"The Channel exceeds a reader safety limit: views count exceeds 100"_s},
        {ChannelContractError::publisherMustRepublish(),
         u"This Channel uses the historical version 1 format. Ask its publisher to republish it."_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        // what() must give the same sentence in UTF-8. The temporary byte array lives until the
        // comparison is over, so its pointer stays good.
        EXPECT_STREQ(c.error.what(), c.message.toUtf8().constData());
        EXPECT_FALSE(c.error.recoverySuggestion().has_value());
    }
}

TEST(ChannelContractErrorTest, EqualsOnlyTheSameCaseWithEqualPayloads) {
    struct Case {
        ChannelContractError a;
        ChannelContractError b;
        bool equal;
    };
    // The same payload under another case is a different error, as with the text x or the number
    // 64. The order of two numbers counts, so 7, 8 is not 8, 7. Texts are compared by canonical
    // equivalence: é as one character equals e with a combining accent, unlike in ChannelURL,
    // where the exact text decides.
    const Case cases[] = {
        {ChannelContractError::responseTooLarge(16777216),
         ChannelContractError::responseTooLarge(16777216), true},
        {ChannelContractError::responseTooLarge(16777216),
         ChannelContractError::responseTooLarge(16777215), false},
        {ChannelContractError::malformedJSON(u"x"_s), ChannelContractError::invalidManifest(u"x"_s),
         false},
        {ChannelContractError::unsafeURL(u"caf\u00e9"_s),
         ChannelContractError::unsafeURL(u"cafe\u0301"_s), true},
        {ChannelContractError::contentTypeSchemaMismatch(7, 8),
         ChannelContractError::contentTypeSchemaMismatch(7, 8), true},
        {ChannelContractError::contentTypeSchemaMismatch(7, 8),
         ChannelContractError::contentTypeSchemaMismatch(8, 7), false},
        {ChannelContractError::nestingTooDeep(64), ChannelContractError::responseTooLarge(64),
         false},
        {ChannelContractError::unsupportedSchemaVersion(10),
         ChannelContractError::unsupportedSchemaVersion(10), true},
        {ChannelContractError::publisherMustRepublish(),
         ChannelContractError::publisherMustRepublish(), true},
        {ChannelContractError::publisherMustRepublish(),
         ChannelContractError::invalidManifest(QString()), false},
    };
    for (const Case& c : cases) {
        // Both messages are printed on failure, since the Boolean results alone would not tell
        // which row went wrong.
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.what() << " / " << c.b.what();
    }
}

TEST(ChannelContractErrorTest, KeepsItsPayload) {
    const ChannelContractError mismatch = ChannelContractError::contentTypeSchemaMismatch(7, 8);
    EXPECT_EQ(mismatch.errorCase(), ChannelContractError::Case::contentTypeSchemaMismatch);
    // The first number is the version the server declared and the second the one in the manifest,
    // in the order the message names them.
    EXPECT_EQ(mismatch.number(), 7);
    EXPECT_EQ(mismatch.secondNumber(), 8);
    const ChannelContractError unsafe = ChannelContractError::unsafeURL(u"file:///etc"_s);
    EXPECT_EQ(unsafe.errorCase(), ChannelContractError::Case::unsafeURL);
    // The text is the bare address, without the sentence that errorDescription() puts around it.
    EXPECT_EQ(unsafe.text(), u"file:///etc"_s);
}

} // namespace
} // namespace orrisweave
