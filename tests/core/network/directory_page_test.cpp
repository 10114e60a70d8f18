#include "core/model/contract_error.h"
#include "core/model/json_decoding_error.h"
#include "core/model/url_error.h"
#include "core/network/directory_page.h"

#include <QByteArray>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

const ChannelURL origin = *ChannelURL::parse(u"https://directory.example:8443"_s);

// The outcome of `operation` as one comparable text: "ok <address>", or the failure.
template <typename Operation> QString outcome(Operation operation) {
    try {
        return u"ok "_s + operation();
    } catch (const URLError& error) {
        return URLError::codeName(error.code());
    } catch (const ChannelContractError& error) {
        return error.errorCase() == ChannelContractError::Case::unsafeURL
                   ? u"unsafeURL"_s
                   : error.errorDescription();
    } catch (const JSONDecodingError& error) {
        return u"decoding "_s + error.path();
    }
}

QByteArray item(int number, QByteArray extra = {}) {
    const QByteArray id =
        QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(number, 12, 10, QChar(u'0')))
            .toString(QUuid::WithoutBraces)
            .toLatin1();
    QByteArray object = R"({"id":")" + id + R"(","name":"Channel )" + QByteArray::number(number) +
                        R"(","ownerHandle":"owner","category":"News",)" +
                        R"("manifestPath":"/published/@owner/channel-)" +
                        QByteArray::number(number) + R"(/manifest.json")";
    if (!extra.isEmpty()) {
        object += "," + extra;
    }
    return object + "}";
}

QByteArray pageOf(const QList<QByteArray>& items, QByteArray extra = {}) {
    QByteArray body = R"({"channels":[)" + items.join(',') + R"(],"categories":["News","Tech"])";
    if (!extra.isEmpty()) {
        body += "," + extra;
    }
    return body + "}";
}

QList<QByteArray> items(int count) {
    QList<QByteArray> list;
    for (int number = 1; number <= count; ++number) {
        list << item(number);
    }
    return list;
}

QString decodeOutcome(const QByteArray& body, const ChannelURL& pageOrigin = origin) {
    return outcome([&] {
        return QString::number(ChannelDirectoryPage::decode(body, pageOrigin).channels.size());
    });
}

TEST(DirectoryPageTest, DecodesEveryField) {
    const QByteArray body = R"({"channels":[
        {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","publisherId":"0c1f83a6-55b1-4f02-9e1a-4a2d3f8b9c10",
         "name":"Daily","ownerHandle":"news","summary":"Every day","category":"News",
         "manifestPath":"/published/@news/daily","rank":1},
        {"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e60","publisherId":null,"name":"Weekly",
         "ownerHandle":"news","summary":null,"category":"News","manifestPath":"/published/@news/w"}],
      "categories":["News","Tech","News"],"next":"/api/directory?page=2","total":2})";

    const ChannelDirectoryPage expected{
        .channels = {{QUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s),
                      QUuid(u"0c1f83a6-55b1-4f02-9e1a-4a2d3f8b9c10"_s), u"Daily"_s, u"news"_s,
                      u"Every day"_s, u"News"_s, u"/published/@news/daily"_s},
                     {QUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e60"_s), std::nullopt, u"Weekly"_s,
                      u"news"_s, std::nullopt, u"News"_s, u"/published/@news/w"_s}},
        .categories = {u"News"_s, u"Tech"_s, u"News"_s},
        .next = u"/api/directory?page=2"_s,
        .previous = std::nullopt,
    };
    EXPECT_EQ(ChannelDirectoryPage::decode(body, origin), expected);
}

TEST(DirectoryPageTest, HoldsThePageToItsRules) {
    QList<QByteArray> duplicateIDs = items(3);
    duplicateIDs[2] = item(1).replace("Channel 1", "Another").replace("channel-1", "other");
    QList<QByteArray> sameNames = items(2);
    sameNames[1].replace("Channel 2", "Channel 1");
    QList<QByteArray> withoutOptionals = {
        item(1).replace(R"("category")", R"("summary":null,"category")")};
    const struct {
        QByteArray body;
        QString outcome;
    } cases[] = {
        {pageOf(items(100)), u"ok 100"_s},
        {pageOf(items(101)), u"cannotParseResponse"_s},
        {R"({"channels":[],"categories":[]})", u"ok 0"_s},
        {pageOf(duplicateIDs), u"cannotParseResponse"_s},
        {pageOf(sameNames), u"ok 2"_s},
        {pageOf(withoutOptionals), u"ok 1"_s},
        {pageOf(items(2), R"("next":"/api/directory?page=3")"), u"ok 2"_s},
        {pageOf(items(2), R"("next":null,"previous":"/api/directory?page=1")"), u"ok 2"_s},
        {pageOf(items(2), R"("next":"/api/other?page=3")"), u"badURL"_s},
        {pageOf(items(2), R"("previous":"/api/directory?page=1#x")"), u"badURL"_s},
        {pageOf({item(1).replace("channel-1/manifest.json", "../b")}), u"badURL"_s},
        // The shape.
        {pageOf({item(1).replace(R"("category":"News",)", "")}),
         u"decoding $.channels[0].category"_s},
        {pageOf({item(1).replace(R"("name":"Channel 1")", R"("name":null)")}),
         u"decoding $.channels[0].name"_s},
        {pageOf({item(1, R"("publisherId":"not-a-uuid")")}),
         u"decoding $.channels[0].publisherId"_s},
        {pageOf({item(1).replace("00000000-", "0000000-")}), u"decoding $.channels[0].id"_s},
        {pageOf({item(1, R"("summary":7)")}), u"decoding $.channels[0].summary"_s},
        {pageOf(items(1), R"("next":5)"), u"decoding $.next"_s},
        {R"({"channels":[]})", u"decoding $.categories"_s},
        {R"({"channels":{},"categories":[]})", u"decoding $.channels"_s},
        {R"({"channels":[],"categories":[1]})", u"decoding $.categories[0]"_s},
        {R"({"channels":[],"categories":[]} x)", u"decoding $"_s},
        {"not json", u"decoding $"_s},
        {"[]", u"decoding $"_s},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(decodeOutcome(testCase.body), testCase.outcome)
            << testCase.body.left(300).constData();
    }
}

TEST(DirectoryPageTest, ResolvesManifestPathsOnlyOnTheOrigin) {
    const struct {
        QString path;
        QString outcome;
    } cases[] = {
        {u"/published/@owner/channel/manifest.json"_s,
         u"ok https://directory.example:8443/published/@owner/channel/manifest.json"_s},
        {u"/published/@owner"_s, u"ok https://directory.example:8443/published/@owner"_s},
        {u"/published/@owner/a%20b/...//x"_s,
         u"ok https://directory.example:8443/published/@owner/a%20b/...//x"_s},
        {u"/published/@owner/..a/b."_s,
         u"ok https://directory.example:8443/published/@owner/..a/b."_s},
        {u"published/@owner/c"_s, u"badURL"_s},
        {u"/published/owner/c"_s, u"badURL"_s},
        {u"/api/published/@owner/c"_s, u"badURL"_s},
        {u"https://directory.example:8443/published/@owner/c"_s, u"badURL"_s},
        {u"//evil.example/published/@owner/c"_s, u"badURL"_s},
        {u"/published/@owner/../../admin"_s, u"badURL"_s},
        {u"/published/@owner/c/.."_s, u"badURL"_s},
        {u"/published/@owner/%2e%2e/admin"_s, u"badURL"_s},
        {u"/published/@owner/%2E%2E/admin"_s, u"badURL"_s},
        {u"/published/@owner/.%2e/admin"_s, u"badURL"_s},
        {u"/published/@owner/%2e./admin"_s, u"badURL"_s},
        {u"/published/@..%2f..%2fadmin"_s.replace(u"@.."_s, u"@owner/.."_s), u"badURL"_s},
        {u"/published/@owner/c?raw=1"_s, u"badURL"_s},
        {u"/published/@owner/c?"_s, u"badURL"_s},
        {u"/published/@owner/c#top"_s, u"badURL"_s},
        {u"/published/@owner/%zz"_s, u"badURL"_s},
        {u"/published/@owner/%ff"_s, u"badURL"_s},
        {u"/published/@owner/a b"_s, u"badURL"_s},
        {u"/published/@owner\\..\\admin"_s, u"badURL"_s},
    };
    for (const auto& testCase : cases) {
        ChannelDirectoryItem entry{.id = QUuid::createUuid(),
                                   .publisherId = std::nullopt,
                                   .name = u"n"_s,
                                   .ownerHandle = u"o"_s,
                                   .summary = std::nullopt,
                                   .category = u"c"_s,
                                   .manifestPath = testCase.path};
        EXPECT_EQ(outcome([&] { return entry.manifestURL(origin).absoluteString(); }),
                  testCase.outcome)
            << testCase.path.toStdString();
    }
}

TEST(DirectoryPageTest, ResolvesPageLinksOnlyOnTheOrigin) {
    const struct {
        QString link;
        QString outcome;
    } cases[] = {
        {u"/api/directory?page=2&q=news"_s,
         u"ok https://directory.example:8443/api/directory?page=2&q=news"_s},
        {u"/api/directory?"_s, u"ok https://directory.example:8443/api/directory?"_s},
        {u"/api/directory?q=%2e%2e%2f"_s,
         u"ok https://directory.example:8443/api/directory?q=%2e%2e%2f"_s},
        {u"/api/directory"_s, u"badURL"_s},
        {u"/api/directory/next?page=2"_s, u"badURL"_s},
        {u"/api/directoryx?page=2"_s, u"badURL"_s},
        {u"/api/directory?page=2#results"_s, u"badURL"_s},
        {u"api/directory?page=2"_s, u"badURL"_s},
        {u"https://directory.example:8443/api/directory?page=2"_s, u"badURL"_s},
        {u"//evil.example/api/directory?page=2"_s, u"badURL"_s},
        {u"/api/directory?q=a b"_s, u"badURL"_s},
        {u""_s, u"badURL"_s},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(
            outcome([&] {
                return ChannelDirectoryPage::resolveLink(testCase.link, origin).absoluteString();
            }),
            testCase.outcome)
            << testCase.link.toStdString();
    }
}

TEST(DirectoryPageTest, OnAnOriginThatIsNotHTTPSOnlyAnEmptyPageDecodes) {
    const ChannelURL plain = *ChannelURL::parse(u"http://directory.example"_s);
    EXPECT_EQ(decodeOutcome(R"({"channels":[],"categories":["News"]})", plain), u"ok 0"_s);
    EXPECT_EQ(decodeOutcome(pageOf(items(1)), plain), u"unsafeURL"_s);
    EXPECT_EQ(
        decodeOutcome(R"({"channels":[],"categories":[],"next":"/api/directory?p=2"})", plain),
        u"unsafeURL"_s);
    EXPECT_EQ(
        decodeOutcome(R"({"channels":[],"categories":[],"previous":"/api/directory?p=1"})", plain),
        u"unsafeURL"_s);
}

TEST(DirectoryPageTest, KeepsTheOriginsSchemeHostAndPortAsWritten) {
    const ChannelURL written = *ChannelURL::parse(u"HTTPS://Directory.Example"_s);
    const ChannelDirectoryItem entry{.id = QUuid::createUuid(),
                                     .publisherId = std::nullopt,
                                     .name = u"n"_s,
                                     .ownerHandle = u"o"_s,
                                     .summary = std::nullopt,
                                     .category = u"c"_s,
                                     .manifestPath = u"/published/@o/c"_s};
    EXPECT_EQ(entry.manifestURL(written).absoluteString(),
              u"HTTPS://Directory.Example/published/@o/c"_s);
    EXPECT_EQ(ChannelDirectoryPage::resolveLink(u"/api/directory?p=2"_s, written).absoluteString(),
              u"HTTPS://Directory.Example/api/directory?p=2"_s);
}

} // namespace
} // namespace orrisweave
