#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/url_error.h"
#include "core/network/file_downloader.h"
#include "core/network/url_session_channel_http_client.h"
#include "core/network/url_session_channel_search_client.h"
#include "tests/support/child_process.h"
#include "tests/support/compressed_bodies.h"
#include "tests/support/proxied_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Compressed bodies inflate only as fast as each client takes them, so what a client holds stays
// within its own limit whatever a body inflates to.

namespace orrisweave {
namespace {

using test_support::ProxiedHTTPSTestServer;
using test_support::readTestFile;
using test_support::runTask;
using test_support::TestHTTPResponse;

constexpr qint64 mebibyte = 1024 * 1024;
constexpr qint64 standardLimit = 16 * mebibyte;
constexpr qint64 bombInflatedBytes = 1024 * mebibyte;
constexpr qint64 allowedPeakGrowth = 100 * mebibyte;
const QByteArray sampleContentType = "application/vnd.veldtwing.channel+json; version=9";

enum class Client { manifest, search, downloader };

const struct {
    Client client;
    const char* name;
    const char* path;
} clients[] = {
    {Client::manifest, "manifest", "/channels/harbour/manifest"},
    {Client::search, "search", "/channels/harbour/search"},
    {Client::downloader, "downloader", "/files/tides.csv"},
};

// What the client's fetch of `url` ended with: "ok", or the failure's name (a URLError's code,
// a contract error's description).
QString fetchOutcome(Client client, const ChannelURL& url,
                     const ChannelTransferConfiguration& configuration, const QString& folder) {
    const ChannelClientLimits limits = ChannelClientLimits::standard();
    try {
        switch (client) {
        case Client::manifest:
            runTask(URLSessionChannelHTTPClient(configuration, limits)
                        .fetch(ChannelHTTPRequest(url), nullptr),
                    60s);
            break;
        case Client::search:
            runTask(URLSessionChannelSearchClient(configuration, limits)
                        .fetchPage(url, u"tide"_s, std::nullopt, nullptr),
                    60s);
            break;
        case Client::downloader:
            runTask(URLSessionChannelFileDownloader(configuration)
                        .download(url,
                                  ChannelDownloadDestination(
                                      QUrl::fromLocalFile(folder + u"/tides.csv"_s)),
                                  {}, nullptr),
                    60s);
            break;
        }
        return u"ok"_s;
    } catch (const URLError& error) {
        return URLError::codeName(error.code());
    } catch (const DescribedError& error) {
        return error.errorDescription();
    }
}

// The child's side: arguments are the client's index, the address, the test authority's
// certificate, the proxy's port and the download folder. Prints the outcome and how far the
// process's peak memory grew during the fetch.
const test_support::ChildRoutineRegistration
    fetchInChild("compressed-body-fetch", [](const QStringList& arguments) {
        const Client client = clients[arguments.at(0).toInt()].client;
        ChannelTransferConfiguration configuration;
        configuration.additionalTrustedCertificates = {QSslCertificate(arguments.at(2).toLatin1())};
        configuration.proxy =
            QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, arguments.at(3).toUShort());
        const qint64 startPeak = test_support::peakResidentBytes();
        const QString outcome = fetchOutcome(client, *ChannelURL::parse(arguments.at(1)),
                                             configuration, arguments.at(4));
        std::cout << "outcome=" << outcome.toStdString() << "\n"
                  << "peak-growth=" << test_support::peakResidentBytes() - startPeak << "\n";
        return 0;
    });

class CompressedBodyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    ChannelURL url(const char* path) const {
        return *ChannelURL::parse(u"https://files.example.com"_s + QString::fromLatin1(path));
    }

    void serveGzipped(const char* path, const QByteArray& body) {
        site.server().route(path, TestHTTPResponse::withBody(200, body)
                                      .withHeader("Content-Type", "application/json")
                                      .withHeader("Content-Encoding", "gzip"));
    }

    ProxiedHTTPSTestServer site;
    QTemporaryDir folder;
};

TEST_F(CompressedBodyTest, EachClientRefusesACompressionBombWithinBoundedMemory) {
    const QByteArray bomb = test_support::gzipBombOfZeros(bombInflatedBytes);
    ASSERT_LT(bomb.size(), 2 * mebibyte);
    const QString expected[] = {
        ChannelContractError::responseTooLarge(standardLimit).errorDescription(),
        u"dataLengthExceedsMaximum"_s,
        u"cannotDecodeContentData"_s,
    };
    const QByteArray authority =
        site.clientConfiguration().additionalTrustedCertificates.first().toPem();
    for (int index = 0; index < int(std::size(clients)); ++index) {
        SCOPED_TRACE(clients[index].name);
        serveGzipped(clients[index].path, bomb);

        const test_support::ChildRun run = test_support::runChildRoutine(
            u"compressed-body-fetch"_s,
            {QString::number(index), url(clients[index].path).absoluteString(),
             QString::fromLatin1(authority), QString::number(site.proxy().port()), folder.path()});

        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QStringList lines = QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << run.output.toStdString() << run.errors.toStdString();
        EXPECT_EQ(lines.at(0), u"outcome="_s + expected[index]);
        ASSERT_TRUE(lines.at(1).startsWith(u"peak-growth="_s));
        EXPECT_LT(lines.at(1).mid(12).toLongLong(), allowedPeakGrowth) << "bytes";
        EXPECT_EQ(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
    }
}

// A manifest of exactly the limit that compresses about a thousandfold, as padding does: no
// ratio rule refuses it, and one byte more is too large.
TEST_F(CompressedBodyTest, AManifestOfExactlyTheLimitStillDecodesWhenCompressed) {
    const std::optional<QByteArray> sample =
        readTestFile(test_support::sourceTreePath(QStringLiteral("samples/sample-channel.json")));
    ASSERT_TRUE(sample.has_value());
    const qsizetype closingBrace = sample->lastIndexOf('}');
    const QByteArray padding(standardLimit - sample->size(), ' ');
    const QByteArray exact = sample->left(closingBrace) + padding + sample->mid(closingBrace);
    ASSERT_EQ(exact.size(), standardLimit);
    const QByteArray compressed = test_support::gzipped(exact);
    ASSERT_LT(compressed.size() * 500, exact.size());
    site.server().route("/manifest", TestHTTPResponse::withBody(200, compressed)
                                         .withHeader("Content-Type", sampleContentType)
                                         .withHeader("Content-Encoding", "gzip"));
    URLSessionChannelHTTPClient client(site.clientConfiguration(), ChannelClientLimits::standard());

    const ChannelHTTPResponse response =
        runTask(client.fetch(ChannelHTTPRequest(url("/manifest")), nullptr), 60s);

    EXPECT_EQ(response.data, exact);
    const ChannelSnapshot snapshot =
        ChannelManifestDecoder().decode(response.data, *response.contentType);
    EXPECT_EQ(snapshot.channel.name, u"Harbour Field Notes"_s);

    site.server().route("/manifest",
                        TestHTTPResponse::withBody(200, test_support::gzipped(exact + ' '))
                            .withHeader("Content-Encoding", "gzip"));
    EXPECT_EQ(fetchOutcome(Client::manifest, url("/manifest"), site.clientConfiguration(), {}),
              ChannelContractError::responseTooLarge(standardLimit).errorDescription());
}

TEST_F(CompressedBodyTest, TheDownloaderPlacesACompressedFileInflated) {
    QByteArray table;
    for (int row = 0; table.size() < 3 * mebibyte; ++row) {
        table += "2025-03-" + QByteArray::number(row % 28 + 1) + ",high," +
                 QByteArray::number(row * 7 % 500) + "\n";
    }
    serveGzipped("/files/tides.csv", test_support::gzipped(table));
    std::optional<ChannelDownloadProgress> lastReport;

    runTask(
        URLSessionChannelFileDownloader(site.clientConfiguration())
            .download(
                url("/files/tides.csv"),
                ChannelDownloadDestination(QUrl::fromLocalFile(folder.filePath(u"tides.csv"_s))),
                [&](const ChannelDownloadProgress& progress) { lastReport = progress; }, nullptr),
        60s);

    EXPECT_EQ(readTestFile(folder.filePath(u"tides.csv"_s)), table);
    // The length on the wire is not the file's, so no expected size is reported.
    ASSERT_TRUE(lastReport.has_value());
    EXPECT_FALSE(lastReport->expectedBytes.has_value());
}

TEST_F(CompressedBodyTest, ABodyThatDoesNotInflateCannotBeDecoded) {
    // A gzip header followed by deflate blocks of the reserved type 3, more of them than the
    // downloader lets the network library buffer.
    const QByteArray broken = test_support::gzipped({}).left(10) + QByteArray(3 * mebibyte, '\xff');
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        serveGzipped(client.path, broken);
        EXPECT_EQ(fetchOutcome(client.client, url(client.path), site.clientConfiguration(),
                               folder.path()),
                  u"cannotDecodeContentData"_s);
    }
}

} // namespace
} // namespace orrisweave
