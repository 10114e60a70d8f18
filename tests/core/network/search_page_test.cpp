#include "core/model/contract_error.h"
#include "core/model/json_decoding_error.h"
#include "core/model/url_error.h"
#include "core/network/search_failure.h"
#include "core/network/search_page.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// What decoding `body` gives, as one comparable text.
QString decodeOutcome(const QByteArray& body) {
    try {
        decodeSearchPage(body);
        return u"page"_s;
    } catch (const URLError& error) {
        return URLError::codeName(error.code());
    } catch (const ChannelContractError& error) {
        return error.errorDescription();
    } catch (const JSONDecodingError& error) {
        return u"decoding "_s + error.path();
    }
}

QByteArray page(const QByteArray& members) {
    return "{" + members + "}";
}

QByteArray pageWithResult(const QByteArray& result) {
    return page(R"("results":[)" + result + R"(],"limitReached":false,"pagesFetched":1)");
}

TEST(SearchPageTest, DecodesEveryMember) {
    const QByteArray body = R"( {"results":[
        {"title":"Caf\u00e9","description":"A place","url":"https://example.com/a","rank":3},
        {"title":"Bare","description":null,"url":"HTTP://Example.com:8080/b?x=1#top"}],
      "continuation":"tok-2","limitReached":false,"pagesFetched":1,"extra":{"a":[1]}}
    )";

    const ChannelSearchPage expected{
        .results = {{u"Café"_s, u"A place"_s, *ChannelURL::parse(u"https://example.com/a"_s)},
                    {u"Bare"_s, std::nullopt,
                     *ChannelURL::parse(u"HTTP://Example.com:8080/b?x=1#top"_s)}},
        .continuation = u"tok-2"_s,
        .limitReached = false,
        .pagesFetched = 1,
    };
    EXPECT_EQ(decodeSearchPage(body), expected);
}

TEST(SearchPageTest, HoldsThePageToItsRules) {
    const struct {
        QByteArray body;
        QString outcome;
    } cases[] = {
        {page(R"("results":[],"limitReached":false,"pagesFetched":1)"), u"page"_s},
        {page(R"("results":[],"continuation":null,"limitReached":false,"pagesFetched":1)"),
         u"page"_s},
        {page(R"("results":[],"continuation":"next","limitReached":false,"pagesFetched":4)"),
         u"page"_s},
        {page(R"("results":[],"limitReached":false,"pagesFetched":5)"), u"page"_s},
        {page(R"("results":[],"limitReached":true,"pagesFetched":5)"), u"page"_s},
        {page(R"("results":[],"continuation":"","limitReached":false,"pagesFetched":1)"),
         u"cannotParseResponse"_s},
        {page(R"("results":[],"limitReached":false,"pagesFetched":0)"), u"cannotParseResponse"_s},
        {page(R"("results":[],"limitReached":false,"pagesFetched":6)"), u"cannotParseResponse"_s},
        {page(R"("results":[],"limitReached":false,"pagesFetched":-1)"), u"cannotParseResponse"_s},
        {page(R"("results":[],"continuation":"more","limitReached":false,"pagesFetched":5)"),
         u"cannotParseResponse"_s},
        {page(R"("results":[],"limitReached":true,"pagesFetched":4)"), u"cannotParseResponse"_s},
        {page(R"("results":[],"continuation":"more","limitReached":true,"pagesFetched":5)"),
         u"cannotParseResponse"_s},
        // Shape: required members, types, integers.
        {page(R"("results":[],"pagesFetched":1)"), u"decoding $.limitReached"_s},
        {page(R"("results":[],"limitReached":null,"pagesFetched":1)"),
         u"decoding $.limitReached"_s},
        {page(R"("limitReached":false,"pagesFetched":1)"), u"decoding $.results"_s},
        {page(R"("results":{},"limitReached":false,"pagesFetched":1)"), u"decoding $.results"_s},
        {page(R"("results":[],"limitReached":false,"pagesFetched":"1")"),
         u"decoding $.pagesFetched"_s},
        {page(R"("results":[],"limitReached":false,"pagesFetched":1.0)"),
         u"decoding $.pagesFetched"_s},
        {page(R"("results":[],"continuation":7,"limitReached":false,"pagesFetched":1)"),
         u"decoding $.continuation"_s},
        {"[]", u"decoding $"_s},
        // Syntax.
        {"{}x", ChannelContractError::malformedJSON(u"unexpected trailing data at byte 2"_s)
                    .errorDescription()},
        {page(R"("results":[],"limitReached":false,"pagesFetched":1)") + " \n\t\r\n", u"page"_s},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(decodeOutcome(testCase.body), testCase.outcome) << testCase.body.constData();
    }
}

TEST(SearchPageTest, OneInvalidResultFailsTheWholePage) {
    const struct {
        QByteArray result;
        QString outcome;
    } cases[] = {
        {R"({"title":"Ok","url":"https://example.com/"})", u"page"_s},
        {R"({"title":"Ok","url":"http://example.com/"})", u"page"_s},
        {R"({"title":"Ok","url":"HtTpS://example.com/"})", u"page"_s},
        {R"({"title":"  x  ","url":"https://example.com/"})", u"page"_s},
        {R"({"title":"   ","url":"https://example.com/"})", u"cannotParseResponse"_s},
        {R"({"title":"\u2003\n\t","url":"https://example.com/"})", u"cannotParseResponse"_s},
        {R"({"title":"","url":"https://example.com/"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"mailto:someone@example.com"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"ftp://example.com/file"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"https://user@example.com/"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"https://user:secret@example.com/"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"https://@example.com/"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"https:///path"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"/relative/path"})", u"cannotParseResponse"_s},
        {R"({"title":"Ok","url":"not a url"})", u"decoding $.results[0].url"_s},
        {R"({"title":"Ok"})", u"decoding $.results[0].url"_s},
        {R"({"title":null,"url":"https://example.com/"})", u"decoding $.results[0].title"_s},
        {R"({"title":"Ok","description":5,"url":"https://example.com/"})",
         u"decoding $.results[0].description"_s},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(decodeOutcome(pageWithResult(testCase.result)), testCase.outcome)
            << testCase.result.constData();
    }
    const QByteArray validThenInvalid =
        pageWithResult(R"({"title":"Ok","url":"https://example.com/"},)"
                       R"({"title":"Ok","url":"ftp://example.com/"})");
    EXPECT_EQ(decodeOutcome(validThenInvalid), u"cannotParseResponse"_s);
}

TEST(SearchPageTest, AllowsThirtyTwoLevelsOfNestingAndNoMore) {
    const auto nested = [](int arrays) -> QByteArray {
        // The page object is the first level.
        return page(R"("results":[],"limitReached":false,"pagesFetched":1,"deep":)" +
                    QByteArray(arrays, '[') + QByteArray(arrays, ']'));
    };
    EXPECT_EQ(decodeOutcome(nested(31)), u"page"_s);
    try {
        decodeSearchPage(nested(32));
        ADD_FAILURE() << "33 levels were accepted";
    } catch (const ChannelContractError& error) {
        EXPECT_EQ(error, ChannelContractError::nestingTooDeep(32));
    }
}

TEST(SearchFailureTest, GivesEachStatusItsMessage) {
    const QString reached = u"The search source could not be reached. Please retry."_s;
    const struct {
        int status;
        QString message;
        bool requiresNewSearch;
    } cases[] = {
        {400, u"This search has expired or changed. Start a new search."_s, true},
        {409, u"This search has expired or changed. Start a new search."_s, true},
        {404, u"This Search is no longer available. Refreshing the Channel\u2026"_s, true},
        {422, u"The search source is unavailable. Try a new search later."_s, true},
        {429, u"Search is busy. Please wait a moment and retry."_s, false},
        {504, u"The search source took too long to respond. Please retry."_s, false},
        {410, reached, false},
        {503, reached, false},
        {500, reached, false},
        {301, reached, false},
        {201, reached, false},
        {403, reached, false},
    };
    for (const auto& testCase : cases) {
        const ChannelSearchFailure failure(testCase.status);
        EXPECT_EQ(failure.errorDescription(), testCase.message) << testCase.status;
        EXPECT_EQ(failure.requiresNewSearch(), testCase.requiresNewSearch) << testCase.status;
    }
    EXPECT_NE(ChannelSearchFailure(429, 2), ChannelSearchFailure(429, 3));
}

} // namespace
} // namespace orrisweave
