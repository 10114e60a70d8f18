/*
 * Fetches images from a local HTTPS test server and checks which answers the transport accepts and
 * how it fails otherwise. A test sets up routes, may adjust the shared limits, and then calls a
 * fetch helper that builds a transport and waits for its task. Failures are told apart by type:
 * ReaderImageError for size and response, ChannelContractError for refused addresses, URLError for
 * timeouts and redirect counts, and TaskCancelledError for cancellation. The server's request log
 * shows what was sent and, just as important, what was not.
 */
#include "app/collections/reader_image_error.h"
#include "app/collections/url_session_reader_image_transport.h"
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::runTask;
using test_support::TestBodyFraming;
using test_support::TestHTTPResponse;

// 8 * 1024 * 1024 bytes. It has to match the byte limit in ReaderImageLimits::standard(), because
// the tests probe exactly this size and one byte more.
constexpr qsizetype cap = 8'388'608;

TestHTTPResponse imageResponse(QByteArray body, QByteArray contentType = "image/png") {
    return TestHTTPResponse::withBody(200, std::move(body))
        .withHeader("Content-Type", std::move(contentType));
}

class ImageTransportTest : public ::testing::Test {
protected:
    QByteArray fetch(const ChannelURL& url, TaskCancellationHandle cancellation = {}) {
        // The limits are read on each call, so a test must change them before it fetches. The 60
        // seconds bound the wait for the whole task, apart from the transport's own timeout.
        URLSessionReaderImageTransport transport(server.clientConfiguration());
        return runTask(transport.fetchImageData(url, limits, std::move(cancellation)), 60s);
    }

    QByteArray fetch(QStringView path) { return fetch(server.url(path)); }

    // Returns the error so that the caller can look into it. An exception of another type passes
    // through, and a fetch that succeeds ends in the runtime_error below, so either one fails the
    // test.
    template <typename Error> Error fetchFailure(const ChannelURL& url) {
        try {
            fetch(url);
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the fetch did not fail as expected");
    }

    template <typename Error> Error fetchFailure(QStringView path) {
        return fetchFailure<Error>(server.url(path));
    }

    // Routes /hop1 .. /hop<count> as a chain of redirects ending at /image.
    void routeRedirectChain(int count) {
        // With a count of 3 the chain is /hop1, /hop2, /hop3, /image, which makes three redirects
        // and four requests.
        for (int hop = 1; hop <= count; ++hop) {
            const QByteArray next =
                hop == count ? QByteArray("/image") : "/hop" + QByteArray::number(hop + 1);
            server.route("/hop" + QByteArray::number(hop), TestHTTPResponse::redirect(302, next));
        }
        server.route("/image", imageResponse("picture"));
    }

    HTTPSTestServer server;
    ReaderImageLimits limits = ReaderImageLimits::standard();
};

TEST_F(ImageTransportTest, AsksForImagesWithoutFragmentCookiesOrCredentials) {
    server.route("/a.png", imageResponse("picture"));

    // The fragment must not reach the server, so the logged target below ends at /a.png.
    EXPECT_EQ(fetch(*ChannelURL::parse(server.urlText(u"/a.png#part"))), "picture");

    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/a.png");
    EXPECT_EQ(request.header("Accept"), QByteArray("image/*"));
    // A second Accept header from the network library's defaults would go unnoticed if only the
    // value were checked.
    EXPECT_EQ(request.headerCount("Accept"), 1);
    EXPECT_FALSE(request.header("Cookie").has_value());
    EXPECT_FALSE(request.header("Authorization").has_value());
}

TEST_F(ImageTransportTest, TakesBodiesUpToTheCapInEveryFraming) {
    // Only the first framing announces its size. For the other two the transport has to count the
    // bytes as they arrive.
    for (const TestBodyFraming framing :
         {TestBodyFraming::contentLength, TestBodyFraming::chunked, TestBodyFraming::untilClose}) {
        SCOPED_TRACE(int(framing));
        TestHTTPResponse exact = imageResponse(QByteArray(cap, 'x'));
        exact.framing = framing;
        server.route("/exact", exact);
        TestHTTPResponse over = imageResponse(QByteArray(cap + 1, 'x'));
        over.framing = framing;
        server.route("/over", over);

        EXPECT_EQ(fetch(u"/exact").size(), cap);
        EXPECT_EQ(fetchFailure<ReaderImageError>(u"/over").errorCase(),
                  ReaderImageError::Case::tooLarge);
    }
}

TEST_F(ImageTransportTest, CountsTheCapAfterDecompression) {
    // "deflate" is the zlib format, which qCompress writes after a four-byte length.
    const auto deflated = [](qsizetype size) {
        return imageResponse(qCompress(QByteArray(size, '\0')).mid(4))
            .withHeader("Content-Encoding", "deflate");
    };
    // Runs of zeros shrink to a tiny fraction of the cap, so both bodies are small on the wire.
    // Only a count of the decompressed bytes can tell them apart.
    server.route("/exact", deflated(cap));
    server.route("/over", deflated(cap + 1));

    EXPECT_EQ(fetch(u"/exact"), QByteArray(cap, '\0'));
    EXPECT_EQ(fetchFailure<ReaderImageError>(u"/over").errorCase(),
              ReaderImageError::Case::tooLarge);
}

TEST_F(ImageTransportTest, RefusesADeclaredLengthOverTheCapBeforeTheBody) {
    // The body never comes: only a refusal on the declared length ends the fetch before the
    // timeout does.
    TestHTTPResponse response = imageResponse("x");
    // The head promises one byte too many, and the server then stalls before the first byte of the
    // body.
    response.declaredLength = QByteArray::number(cap + 1);
    response.stallAfterBytes = 0;
    server.route("/declared", response);
    limits.timeout = 20;

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(fetchFailure<ReaderImageError>(u"/declared").errorCase(),
              ReaderImageError::Case::tooLarge);
    // The bound of 15,000 milliseconds lies below the timeout of 20 seconds, so passing it shows
    // that the timeout did not end the fetch.
    EXPECT_LT(elapsed.elapsed(), 15'000);
}

TEST_F(ImageTransportTest, FollowsThreeRedirectsAndRefusesTheFourth) {
    routeRedirectChain(3);
    EXPECT_EQ(fetch(u"/hop1"), "picture");
    EXPECT_EQ(server.requestCount(), 4);

    server.clearRequests();
    // This routes /hop3 anew, to /hop4 instead of /image, so the log was cleared first to count
    // this chain alone.
    routeRedirectChain(4);
    EXPECT_EQ(fetchFailure<URLError>(u"/hop1").code(), URLError::Code::httpTooManyRedirects);
    EXPECT_EQ(server.requestCount(), 4); // the fourth redirect is not followed
    EXPECT_FALSE(server.lastRequest("/image").has_value());
}

TEST_F(ImageTransportTest, RefusesRedirectsToUnsafeAddresses) {
    const QString port = QString::number(server.port());
    // One target drops to plain HTTP and the other carries a user name. Both use the test server's
    // own address, so the host is not what gets them refused.
    const QString locations[] = {u"http://127.0.0.1:"_s + port + u"/image"_s,
                                 u"https://user@127.0.0.1:"_s + port + u"/image"_s};
    server.route("/image", imageResponse("picture"));
    for (const QString& location : locations) {
        SCOPED_TRACE(location.toStdString());
        server.route("/move", TestHTTPResponse::redirect(302, location.toLatin1()));
        const auto error = fetchFailure<ChannelContractError>(u"/move");
        EXPECT_EQ(error.errorCase(), ChannelContractError::Case::unsafeURL);
        // The error names the redirect's target, not the address that was first asked for.
        EXPECT_EQ(error.text(), location);
    }
    EXPECT_FALSE(server.lastRequest("/image").has_value());
}

TEST_F(ImageTransportTest, RefusesUnsafeAddressesBeforeAnyRequest) {
    const QString port = QString::number(server.port());
    // Plain HTTP, a user name and a missing host. ChannelURL::parse accepts all three, so the
    // refusal has to come from the transport.
    const QString addresses[] = {u"http://127.0.0.1:"_s + port + u"/a.png"_s,
                                 u"https://user@127.0.0.1:"_s + port + u"/a.png"_s,
                                 u"https:///a.png"_s};
    for (const QString& text : addresses) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(fetchFailure<ChannelContractError>(*ChannelURL::parse(text)).errorCase(),
                  ChannelContractError::Case::unsafeURL);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ImageTransportTest, AcceptsOnlySuccessfulImageResponses) {
    // The type is compared without regard to case or parameters. The 404, 500 and 302 answers
    // carry an image type, so their status alone must refuse them, while the plain 200 answer
    // fails for its missing type.
    const struct {
        const char* name;
        TestHTTPResponse response;
        bool accepted;
    } cases[] = {
        {"image/png", imageResponse("p"), true},
        {"capitals", imageResponse("p", "IMAGE/PNG"), true},
        {"parameters", imageResponse("p", "image/jpeg; charset=binary"), true},
        {"octet-stream", imageResponse("p", "application/octet-stream"), false},
        {"no type", TestHTTPResponse::withBody(200, "p"), false},
        {"204", TestHTTPResponse::withBody(204, {}), false},
        {"404", TestHTTPResponse::withBody(404, "p").withHeader("Content-Type", "image/png"),
         false},
        {"500", TestHTTPResponse::withBody(500, "p").withHeader("Content-Type", "image/png"),
         false},
        {"redirect without Location",
         TestHTTPResponse::withBody(302, "p").withHeader("Content-Type", "image/png"), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.route("/answer", testCase.response);
        if (testCase.accepted) {
            EXPECT_EQ(fetch(u"/answer"), "p");
        } else {
            EXPECT_EQ(fetchFailure<ReaderImageError>(u"/answer").errorCase(),
                      ReaderImageError::Case::response);
        }
    }
}

TEST_F(ImageTransportTest, TimesOutAStalledServer) {
    TestHTTPResponse stalled = imageResponse("p");
    stalled.stallBeforeHead = true;
    server.route("/stalled", stalled);
    // A fraction of a second must be honoured, not rounded down to zero or taken as no limit.
    limits.timeout = 0.3;

    EXPECT_EQ(fetchFailure<URLError>(u"/stalled").code(), URLError::Code::timedOut);
}

TEST_F(ImageTransportTest, EndsWithTheCancellationError) {
    TestHTTPResponse stalled = imageResponse("p");
    stalled.stallBeforeHead = true;
    server.route("/stalled", stalled);
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    // The cancel runs from the event loop while the fetch below is waiting. The lambda holds its
    // own handle, which keeps the cancellation object alive until then.
    QTimer::singleShot(100ms, cancellation.get(), [cancellation] { cancellation->cancel(); });

    EXPECT_THROW(fetch(server.url(u"/stalled"), cancellation), TaskCancelledError);
}

} // namespace
} // namespace orrisweave
