#include "core/model/contract_error.h"
#include "core/model/file_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/download_error.h"
#include "core/network/file_downloader.h"
#include "tests/support/proxied_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using std::chrono::steady_clock;
using test_support::ProxiedHTTPSTestServer;
using test_support::readTestFile;
using test_support::RecordedHTTPRequest;
using test_support::runTask;
using test_support::TestBodyFraming;
using test_support::TestHTTPResponse;
using test_support::writeTestFile;

ChannelURL address(const QString& text) {
    std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url) {
        throw std::invalid_argument("not an address: " + text.toStdString());
    }
    return *url;
}

struct stat statusOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

std::optional<QByteArray> originAttribute(const QString& path) {
    char value[4096];
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", value, sizeof value);
    return size < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(value, size));
}

// A body whose bytes differ from piece to piece, so that a misplaced piece shows.
QByteArray patternedBody(qsizetype size) {
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        body[i] = char((i * 131 + i / 4096) & 0xFF);
    }
    return body;
}

// Sets the umask for one test and restores it.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

struct Report {
    steady_clock::time_point at;
    ChannelDownloadProgress progress;
};

class FileDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString pathOf(const QString& name) const { return folder.filePath(name); }

    ChannelDownloadDestination destination(const QString& name = u"report.pdf"_s) const {
        return ChannelDownloadDestination(QUrl::fromLocalFile(pathOf(name)));
    }

    void download(const QString& source, const ChannelDownloadDestination& target,
                  TaskCancellationHandle cancellation = {}, std::function<void()> onProgress = {}) {
        URLSessionChannelFileDownloader downloader(site.clientConfiguration());
        runTask(downloader.download(
                    address(source), target,
                    [this, onProgress](const ChannelDownloadProgress& progress) {
                        reports.push_back({steady_clock::now(), progress});
                        if (onProgress) {
                            onProgress();
                        }
                    },
                    std::move(cancellation)),
                60s);
    }

    template <typename Error>
    Error downloadFailure(const QString& source, const ChannelDownloadDestination& target,
                          TaskCancellationHandle cancellation = {},
                          std::function<void()> onProgress = {}) {
        try {
            download(source, target, std::move(cancellation), std::move(onProgress));
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the download did not fail as expected");
    }

    // What a download left in the destination's folder besides the user's files.
    QStringList stagingLeftovers() const {
        return QDir(folder.path())
            .entryList({u".orrisweave-download-*"_s}, QDir::AllEntries | QDir::Hidden);
    }

    test_support::HTTPSTestServer& server() { return site.server(); }

    ProxiedHTTPSTestServer site;
    QTemporaryDir folder;
    std::vector<Report> reports;
};

TEST_F(FileDownloaderTest, PlacesTheFileWithThrottledProgressAndItsOrigin) {
    const UmaskScope umask(027);
    const QByteArray body = patternedBody(256 * 1024);
    TestHTTPResponse response = TestHTTPResponse::withBody(200, body);
    response.pieceSize = 8 * 1024;
    response.pieceDelay = 10ms; // 32 pieces over about a third of a second
    server().route("/files/report.pdf", response);
    const QString source = u"https://files.example.com/files/report.pdf"_s;
    bool stagedBesideTheDestination = false;

    download(source, destination(), {},
             [&] { stagedBesideTheDestination |= !stagingLeftovers().isEmpty(); });

    const QString placed = pathOf(u"report.pdf"_s);
    EXPECT_EQ(readTestFile(placed), body);
    EXPECT_EQ(statusOf(placed).st_mode & 07777, 0640u);
    EXPECT_EQ(originAttribute(placed), source.toUtf8());
    EXPECT_TRUE(stagedBesideTheDestination);
    EXPECT_TRUE(stagingLeftovers().isEmpty());
    EXPECT_EQ(site.proxy().requestedAuthorities(), QStringList{u"files.example.com:443"_s});
    ASSERT_EQ(server().requestCount(), 1);
    EXPECT_EQ(server().requests().first().clientHeaderNames(), QList<QByteArray>{});

    // At most one report per 0.1 s, plus the last one; the pieces span at least 0.3 s.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_LE(reports.size(), size_t((reports.back().at - reports.front().at) / 100ms) + 2);
    EXPECT_EQ(reports.back().progress, ChannelDownloadProgress(body.size(), body.size()));
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].progress.receivedBytes, reports[i - 1].progress.receivedBytes);
        EXPECT_EQ(reports[i].progress.expectedBytes, body.size());
        const bool final = reports[i].progress.receivedBytes == body.size();
        if (!final) {
            EXPECT_GE(reports[i].at - reports[i - 1].at, 99ms) << "report " << i;
        }
    }
}

TEST_F(FileDownloaderTest, ReportsNoExpectedSizeWithoutAnAnnouncedLength) {
    // Larger than what the network library may hold for the file at once.
    TestHTTPResponse response = TestHTTPResponse::withBody(200, patternedBody(3 * 1024 * 1024));
    response.framing = TestBodyFraming::chunked;
    server().route("/stream", response);

    download(u"https://files.example.com/stream"_s, destination());

    ASSERT_FALSE(reports.empty());
    for (const Report& report : reports) {
        EXPECT_FALSE(report.progress.expectedBytes.has_value());
    }
    EXPECT_EQ(readTestFile(pathOf(u"report.pdf"_s)), response.body);
}

TEST_F(FileDownloaderTest, FollowsThreeRedirectsAndRecordsTheRequestedAddress) {
    server().route("/start", TestHTTPResponse::redirect(302, "https://mirror.example.net/hop2"));
    server().route("/hop2", TestHTTPResponse::redirect(301, "/hop3"));
    server().route("/hop3", TestHTTPResponse::redirect(307, "https://cdn.example.org/file"));
    server().route("/file", TestHTTPResponse::withBody(200, "contents"));
    const QString source = u"https://files.example.com/start"_s;

    download(source, destination());

    EXPECT_EQ(readTestFile(pathOf(u"report.pdf"_s)), "contents");
    EXPECT_EQ(originAttribute(pathOf(u"report.pdf"_s)), source.toUtf8());
    EXPECT_EQ(site.proxy().requestedAuthorities(),
              (QStringList{u"files.example.com:443"_s, u"mirror.example.net:443"_s,
                           u"mirror.example.net:443"_s, u"cdn.example.org:443"_s}));
}

TEST_F(FileDownloaderTest, RefusesTheFourthRedirect) {
    for (int hop = 1; hop <= 4; ++hop) {
        server().route("/hop" + QByteArray::number(hop),
                       TestHTTPResponse::redirect(302, "/hop" + QByteArray::number(hop + 1)));
    }
    server().route("/hop5", TestHTTPResponse::withBody(200, "never fetched"));

    const auto error =
        downloadFailure<ChannelDownloadError>(u"https://files.example.com/hop1"_s, destination());

    EXPECT_EQ(error, ChannelDownloadError::tooManyRedirects());
    EXPECT_EQ(error.errorDescription(), u"The file server redirected too many times."_s);
    EXPECT_EQ(server().requestCount(), 4);
    EXPECT_FALSE(QFile::exists(pathOf(u"report.pdf"_s)));
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

TEST_F(FileDownloaderTest, FailsOnAStatusOutside2xxAndKeepsTheUsersFile) {
    const struct {
        int status;
        QString message;
    } cases[] = {
        {404, u"The file server returned HTTP 404."_s},
        {500, u"The file server returned HTTP 500."_s},
        {304, u"The file server returned HTTP 304."_s},
    };
    writeTestFile(pathOf(u"report.pdf"_s), "the user's own");
    for (const auto& testCase : cases) {
        server().route("/file", TestHTTPResponse::withBody(testCase.status, "error page"));

        const auto error = downloadFailure<ChannelDownloadError>(
            u"https://files.example.com/file"_s, destination());

        EXPECT_EQ(error, ChannelDownloadError::httpStatus(testCase.status));
        EXPECT_EQ(error.errorDescription(), testCase.message);
        EXPECT_EQ(readTestFile(pathOf(u"report.pdf"_s)), "the user's own");
        EXPECT_TRUE(stagingLeftovers().isEmpty());
    }
}

TEST_F(FileDownloaderTest, RefusesSourcesOutsideTheAddressPolicyBeforeAnyRequest) {
    const QString sources[] = {
        u"http://files.example.com/file"_s,
        u"https://files.example.com:8443/file"_s,
        u"https://user:secret@files.example.com/file"_s,
        u"https://127.0.0.1/file"_s,
        u"https://files.example.com/file?X-Amz-Signature=abc"_s,
    };
    for (const QString& source : sources) {
        const auto error = downloadFailure<ChannelContractError>(source, destination());

        EXPECT_EQ(error, ChannelContractError::unsafeURL(source));
    }
    EXPECT_TRUE(site.proxy().requestedAuthorities().isEmpty());
    EXPECT_EQ(server().requestCount(), 0);
}

TEST_F(FileDownloaderTest, RefusesRedirectTargetsOutsideTheAddressPolicy) {
    const QByteArray targets[] = {
        "https://127.0.0.1/file",
        "http://files.example.com/file",
        "https://files.example.com:8443/file",
        "https://files.internal/file",
    };
    for (const QByteArray& target : targets) {
        site.proxy().clearRequests();
        server().route("/moved", TestHTTPResponse::redirect(302, target));

        const auto error = downloadFailure<ChannelContractError>(
            u"https://files.example.com/moved"_s, destination());

        EXPECT_EQ(error, ChannelContractError::unsafeURL(QString::fromLatin1(target)));
        EXPECT_EQ(site.proxy().requestedAuthorities(), QStringList{u"files.example.com:443"_s});
        EXPECT_FALSE(QFile::exists(pathOf(u"report.pdf"_s)));
    }
}

TEST_F(FileDownloaderTest, ReplacesAnUntouchedDestination) {
    const UmaskScope umask(022);
    const QString path = pathOf(u"report.pdf"_s);
    writeTestFile(path, "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const ino_t oldInode = statusOf(path).st_ino;
    const ChannelDownloadDestination target = destination();
    server().route("/file", TestHTTPResponse::withBody(200, "new contents"));

    download(u"https://files.example.com/file"_s, target);

    EXPECT_EQ(readTestFile(path), "new contents");
    EXPECT_NE(statusOf(path).st_ino, oldInode);
    EXPECT_EQ(statusOf(path).st_mode & 07777, 0644u); // a new file's mode, not the old one's
    EXPECT_EQ(originAttribute(path), "https://files.example.com/file");
    EXPECT_TRUE(stagingLeftovers().isEmpty());
}

TEST_F(FileDownloaderTest, FailsWhenTheDestinationChangesDuringTheDownload) {
    const QString path = pathOf(u"report.pdf"_s);
    const struct {
        const char* name;
        std::optional<QByteArray> before; // at the destination when it is chosen
        std::function<void()> change;     // done while the file is being fetched
        std::optional<QByteArray> after;  // what must be there once the download failed
    } cases[] = {
        {"appeared", std::nullopt, [&] { writeTestFile(path, "made meanwhile"); },
         "made meanwhile"},
        {"vanished", QByteArray("original"), [&] { QFile::remove(path); }, std::nullopt},
        {"swapped for one of the same size", QByteArray("original"),
         [&] {
             writeTestFile(path + u".new"_s, "ORIGINAL");
             ::rename(QFile::encodeName(path + u".new"_s).constData(),
                      QFile::encodeName(path).constData());
         },
         QByteArray("ORIGINAL")},
        {"rewritten", QByteArray("original"), [&] { writeTestFile(path, "rewritten in place"); },
         QByteArray("rewritten in place")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QFile::remove(path);
        if (testCase.before) {
            writeTestFile(path, *testCase.before);
        }
        const ChannelDownloadDestination target = destination();
        server().route("/file", [&](const RecordedHTTPRequest&) {
            testCase.change();
            return TestHTTPResponse::withBody(200, "downloaded");
        });

        const auto error =
            downloadFailure<ChannelDownloadError>(u"https://files.example.com/file"_s, target);

        EXPECT_EQ(error, ChannelDownloadError::destinationChanged());
        EXPECT_EQ(error.errorDescription(), u"The destination changed during the download. "
                                            u"Choose it again to confirm replacement."_s);
        EXPECT_EQ(QFile::exists(path), testCase.after.has_value());
        if (testCase.after) {
            EXPECT_EQ(readTestFile(path), *testCase.after);
        }
        EXPECT_TRUE(stagingLeftovers().isEmpty());
    }
}

TEST_F(FileDownloaderTest, RefusesDestinationsThatAreNotRegularFiles) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"folder"_s));
    writeTestFile(pathOf(u"target"_s), "target");
    ASSERT_TRUE(QFile::link(pathOf(u"target"_s), pathOf(u"link"_s)));
    ASSERT_TRUE(QFile::link(pathOf(u"nowhere"_s), pathOf(u"dangling"_s)));
    const QUrl destinations[] = {
        QUrl::fromLocalFile(pathOf(u"folder"_s)),
        QUrl::fromLocalFile(pathOf(u"link"_s)),
        QUrl::fromLocalFile(pathOf(u"dangling"_s)),
        QUrl(u"https://files.example.com/report.pdf"_s),
        QUrl(u"file:report.pdf"_s),
        QUrl::fromLocalFile(pathOf(u"folder"_s) + u"/"_s),
        QUrl(),
    };
    for (const QUrl& url : destinations) {
        SCOPED_TRACE(url.toString().toStdString());
        try {
            ChannelDownloadDestination target(url);
            ADD_FAILURE() << "accepted";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::Code::fileWriteInvalidFileName)
                << FileError::codeName(error.code()).toStdString();
        }
    }
    EXPECT_EQ(readTestFile(pathOf(u"target"_s)), "target");
}

TEST_F(FileDownloaderTest, CancellingBeforeTheStartSendsNothing) {
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    cancellation->cancel();

    EXPECT_THROW(download(u"https://files.example.com/file"_s, destination(), cancellation),
                 TaskCancelledError);

    EXPECT_TRUE(site.proxy().requestedAuthorities().isEmpty());
    EXPECT_EQ(server().requestCount(), 0);
}

TEST_F(FileDownloaderTest, CancellingDuringTheTransferLeavesNoStagedFile) {
    writeTestFile(pathOf(u"report.pdf"_s), "the user's own");
    const ChannelDownloadDestination target = destination();
    TestHTTPResponse response = TestHTTPResponse::withBody(200, patternedBody(256 * 1024));
    response.stallAfterBytes = 64 * 1024;
    server().route("/file", response);
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    bool staged = false;

    const auto error = downloadFailure<TaskCancelledError>(
        u"https://files.example.com/file"_s, target, cancellation, [&] {
            staged = !stagingLeftovers().isEmpty();
            QTimer::singleShot(50ms, cancellation.get(), &TaskCancellation::cancel);
        });

    EXPECT_TRUE(staged);
    EXPECT_TRUE(stagingLeftovers().isEmpty());
    EXPECT_EQ(readTestFile(pathOf(u"report.pdf"_s)), "the user's own");
}

TEST(ChannelDownloadProgress, TreatsANonPositiveExpectedSizeAsUnknown) {
    const struct {
        std::optional<qint64> given;
        std::optional<qint64> kept;
    } cases[] = {{0, std::nullopt}, {-1, std::nullopt}, {std::nullopt, std::nullopt}, {1, 1}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(ChannelDownloadProgress(10, testCase.given).expectedBytes, testCase.kept);
    }
}

} // namespace
} // namespace orrisweave
