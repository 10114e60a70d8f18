/*
 * Checks the queue, cancellation, cache and limits of ReaderImageLoader. A load runs as a
 * coroutine that nobody awaits; it leaves its image or exception in a StartedLoad that the test
 * keeps. Tests start loads, answer or fail the scripted transport's fetches by index, spin the
 * event loop until the loads have ended, then compare outcomes, counts and cache contents. Fetch
 * indexes follow the order in which fetches began, which differs from the order of the loads once
 * one is cancelled while waiting. The final test uses real HTTPS instead.
 */
#include "app/collections/reader_image_loader.h"
#include "app/collections/url_session_reader_image_transport.h"
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "tests/app/collections/image_test_support.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::encodedImage;
using test_support::HTTPSTestServer;
using test_support::runTask;
using test_support::ScriptedImageTransport;
using test_support::spinEventLoopUntil;
using test_support::TestHTTPResponse;

ChannelURL address(const QString& text) {
    // The result is used unchecked, so the text must parse. Addresses that the loader refuses
    // still parse, which lets the tests hand them to it.
    return *ChannelURL::parse(text);
}

ChannelURL imageAddress(int number) {
    return address(u"https://images.example/"_s + QString::number(number) + u".png"_s);
}

// One load started and left running; its outcome is kept for the test to look at.
struct StartedLoad {
    TaskCancellationHandle cancellation = TaskCancellation::create();
    std::optional<QPixmap> image;
    std::exception_ptr failure;
    // Once this is true, exactly one of image and failure is set.
    bool ended = false;

    // Rethrowing is the way to compare the stored exception's type. The answer is false for a load
    // that is still running, that succeeded, or that failed with an unrelated type.
    template <typename Error> bool endedWith() const {
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const Error&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Holds the loader by plain pointer, so that the test decides how long it lives.
QCoro::Task<void> driveLoad(ReaderImageLoader* loader, ChannelURL url, int pixelSize,
                            std::shared_ptr<StartedLoad> load) {
    // Everything is caught here because the task is dropped by its caller and nobody would receive
    // an exception. The address and the load are taken by value, so they live in the coroutine for
    // as long as it is suspended.
    try {
        load->image = co_await loader->load(url, pixelSize, load->cancellation);
    } catch (...) {
        load->failure = std::current_exception();
    }
    // Set last, so a test that sees it also finds the outcome in place.
    load->ended = true;
}

class ImageLoaderTest : public ::testing::Test {
protected:
    std::shared_ptr<StartedLoad> start(const ChannelURL& url, int pixelSize = 80) {
        auto load = std::make_shared<StartedLoad>();
        // The coroutine runs at once up to its first suspension and goes on after the returned
        // task is dropped. Tests can therefore count fetches directly after a start.
        driveLoad(loader.get(), url, pixelSize, load);
        return load;
    }

    // Takes one load to its end, whether it comes from the cache or needs a fetch. If earlier
    // fetches are on record the first wait passes immediately, so the answer relies on this load's
    // fetch already being the last one.
    std::shared_ptr<StartedLoad> finish(const ChannelURL& url, int pixelSize = 80) {
        auto load = start(url, pixelSize);
        EXPECT_TRUE(
            spinEventLoopUntil([&] { return !transport->fetches.isEmpty() || load->ended; }));
        if (!load->ended) {
            transport->answer(transport->fetches.size() - 1, png);
            EXPECT_TRUE(spinEventLoopUntil([&] { return load->ended; }));
        }
        return load;
    }

    QList<ChannelURL> fetchedAddresses() const {
        QList<ChannelURL> addresses;
        for (const auto& fetch : transport->fetches) {
            addresses.append(fetch->url);
        }
        return addresses;
    }

    // Declared before the loader, whose initialiser uses it.
    std::shared_ptr<ScriptedImageTransport> transport = std::make_shared<ScriptedImageTransport>();
    std::shared_ptr<ReaderImageLoader> loader =
        ReaderImageLoader::create(transport, ReaderImageLimits::standard());
    // The 4:3 shape gives whole thumbnail sizes: 80 by 60 for size 80 and 100 by 75 for size 100.
    const QByteArray png = encodedImage(QSize(160, 120), "png", QImage::Format_ARGB32);
};

TEST_F(ImageLoaderTest, RunsFourAtOnceAndQueuesTheFifthInArrivalOrder) {
    std::vector<std::shared_ptr<StartedLoad>> loads;
    // Six loads against a limit of four leave the fifth and sixth waiting.
    for (int number = 1; number <= 6; ++number) {
        loads.push_back(start(imageAddress(number)));
    }

    EXPECT_EQ(transport->fetches.size(), 4);
    EXPECT_EQ(loader->runningCount(), 4);
    EXPECT_EQ(loader->waitingCount(), 2);

    // The third fetch is answered rather than the first, to show that any freed slot goes to the
    // load that has waited longest.
    transport->answer(2, png);
    ASSERT_TRUE(spinEventLoopUntil([&] { return loads[2]->ended; }));
    EXPECT_EQ(fetchedAddresses(),
              (QList<ChannelURL>{imageAddress(1), imageAddress(2), imageAddress(3), imageAddress(4),
                                 imageAddress(5)}));
    EXPECT_EQ(loader->runningCount(), 4);
    EXPECT_EQ(loader->waitingCount(), 1);
}

TEST_F(ImageLoaderTest, CancellingAWaitingLoadEndsItAtOnceAndStartsNothing) {
    std::vector<std::shared_ptr<StartedLoad>> loads;
    for (int number = 1; number <= 7; ++number) {
        loads.push_back(start(imageAddress(number)));
    }

    // Index 5 is the sixth load, one of three that wait. Ending it frees no slot, so the number of
    // fetches stays at four.
    loads[5]->cancellation->cancel();
    ASSERT_TRUE(spinEventLoopUntil([&] { return loads[5]->ended; }));
    EXPECT_TRUE(loads[5]->endedWith<TaskCancelledError>());
    EXPECT_EQ(transport->fetches.size(), 4);
    EXPECT_EQ(loader->waitingCount(), 2);

    transport->answer(0, png);
    transport->answer(1, png);
    // The two freed slots go to the fifth and seventh loads, passing over the cancelled sixth.
    ASSERT_TRUE(spinEventLoopUntil([&] { return transport->fetches.size() == 6; }));
    EXPECT_EQ(transport->fetches[4]->url, imageAddress(5));
    EXPECT_EQ(transport->fetches[5]->url, imageAddress(7));
}

TEST_F(ImageLoaderTest, CancellingARunningLoadFreesItsSlotAndCachesNothing) {
    std::vector<std::shared_ptr<StartedLoad>> loads;
    for (int number = 1; number <= 5; ++number) {
        loads.push_back(start(imageAddress(number)));
    }

    loads[0]->cancellation->cancel();
    ASSERT_TRUE(spinEventLoopUntil([&] { return loads[0]->ended; }));
    EXPECT_TRUE(loads[0]->endedWith<TaskCancelledError>());
    // Cancelling the load must also reach the transport, or the fetch would run on for nobody.
    EXPECT_TRUE(transport->fetches[0]->cancellation->isCancelled());
    // The slot has been handed to the fifth load by the time the cancelled one has ended.
    EXPECT_EQ(transport->fetches.size(), 5);
    EXPECT_EQ(transport->fetches[4]->url, imageAddress(5));
}

TEST_F(ImageLoaderTest, AnImageDecodedAfterItsLoadWasCancelledIsNotCached) {
    // Large enough that the decode is still under way when the cancellation arrives.
    const QByteArray large = encodedImage(QSize(4000, 4000), "png", QImage::Format_ARGB32);
    auto load = start(imageAddress(1));
    transport->answer(0, large);
    // No event loop turn separates the answer from the cancellation, so the load cannot have
    // delivered its image yet.
    load->cancellation->cancel();

    // The load may end before its decode does. Waiting for the running count to reach zero as well
    // makes sure that a late image has had its chance to enter the cache.
    ASSERT_TRUE(spinEventLoopUntil([&] { return load->ended && loader->runningCount() == 0; }));
    EXPECT_TRUE(load->endedWith<TaskCancelledError>());
    EXPECT_EQ(loader->cache().count(), 0);
}

TEST_F(ImageLoaderTest, ACancellationAfterDeliveryChangesNothing) {
    auto load = finish(imageAddress(1));
    ASSERT_TRUE(load->image.has_value());

    load->cancellation->cancel();
    // Gives any reaction to the late cancellation time to happen before the checks.
    QCoreApplication::processEvents();

    EXPECT_TRUE(load->image.has_value());
    EXPECT_TRUE(loader->cache().contains(ReaderImageLoader::cacheKey(80, imageAddress(1))));
    EXPECT_EQ(loader->runningCount(), 0);
}

TEST_F(ImageLoaderTest, CachesTheThumbnailAtItsBitmapCost) {
    auto load = finish(imageAddress(1));

    ASSERT_TRUE(load->image.has_value());
    EXPECT_EQ(load->image->size(), QSize(80, 60));
    // With a ratio of 1 the size above is in real pixels.
    EXPECT_EQ(load->image->devicePixelRatio(), 1.0);
    EXPECT_EQ(loader->cache().count(), 1);
    // 80 pixels of 4 bytes in each of 60 rows make 19,200.
    EXPECT_EQ(loader->cache().totalCost(), 19'200);
    EXPECT_EQ(loader->cache().maximumCost(), 67'108'864);
    EXPECT_EQ(loader->cache().maximumCount(), 128);
}

TEST_F(ImageLoaderTest, ServesACachedSizeWithoutFetchingAndFetchesAnotherSize) {
    finish(imageAddress(1));
    ASSERT_EQ(transport->fetches.size(), 1);

    // Only the fragment differs from the first address, and it does not count towards the cache
    // key.
    const auto again = start(address(u"https://images.example/1.png#other"_s));
    EXPECT_TRUE(again->ended); // no wait at all
    ASSERT_TRUE(again->image.has_value());
    EXPECT_EQ(transport->fetches.size(), 1);

    const auto larger = finish(imageAddress(1), 100);
    EXPECT_EQ(transport->fetches.size(), 2);
    EXPECT_EQ(larger->image->size(), QSize(100, 75));
}

TEST_F(ImageLoaderTest, KeysTheCacheByClampedSizeAndNormalisedAddress) {
    // Each case holds the size asked for, the key it must be stored under, and the longest side of
    // the image that comes back. The keys show sizes held between 1 and 2048.
    const struct {
        int asked;
        QString key;
        int longest;
    } cases[] = {
        {0, u"1|https://images.example/1.png"_s, 1},
        {-5, u"1|https://images.example/1.png"_s, 1},
        {5000, u"2048|https://images.example/1.png"_s, 160}, // never enlarged
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.asked);
        const auto load = finish(address(u"https://images.example/1.png#f"_s), testCase.asked);
        ASSERT_TRUE(load->image.has_value());
        EXPECT_EQ(std::max(load->image->width(), load->image->height()), testCase.longest);
        EXPECT_TRUE(loader->cache().contains(testCase.key));
    }
    EXPECT_EQ(transport->fetches.size(), 2); // 0 and -5 share an entry
    // The fragment is gone from the address that is fetched, not only from the key.
    EXPECT_EQ(transport->fetches[0]->url, imageAddress(1));
}

TEST_F(ImageLoaderTest, RefusesUnsafeAddressesBeforeQueueing) {
    // Plain http, a user name in the address, and a missing host.
    for (const QString& text : {u"http://images.example/1.png"_s,
                                u"https://user@images.example/1.png"_s, u"https:///1.png"_s}) {
        SCOPED_TRACE(text.toStdString());
        const auto load = start(address(text));
        // No event loop turn has run, so the refusal comes before the load first suspends.
        ASSERT_TRUE(load->ended);
        EXPECT_TRUE(load->endedWith<ChannelContractError>());
    }
    // The scheme's case does not matter. The single fetch counted below is this one, so none of
    // the refused addresses reached the transport.
    const auto capitals = start(address(u"HTTPS://images.example/1.png"_s));
    EXPECT_FALSE(capitals->ended);
    EXPECT_EQ(transport->fetches.size(), 1);
}

TEST_F(ImageLoaderTest, ACancelledCallerGetsTheCancellationErrorAtOnce) {
    auto load = std::make_shared<StartedLoad>();
    // Cancelled before the load begins, which start cannot do, so the coroutine is driven by hand.
    load->cancellation->cancel();
    driveLoad(loader.get(), imageAddress(1), 80, load);

    EXPECT_TRUE(load->ended);
    EXPECT_TRUE(load->endedWith<TaskCancelledError>());
    EXPECT_EQ(loader->waitingCount() + loader->runningCount(), 0);
}

TEST_F(ImageLoaderTest, SharesNothingBetweenEqualRequestsAndCachesNoFailure) {
    const auto first = start(imageAddress(1));
    const auto second = start(imageAddress(1));
    EXPECT_EQ(transport->fetches.size(), 2);

    // One load fails in transport and its twin in decoding, and each must report its own kind of
    // error.
    transport->fail(0, std::make_exception_ptr(URLError(URLError::Code::timedOut)));
    transport->answer(1, "not an image");
    ASSERT_TRUE(spinEventLoopUntil([&] { return first->ended && second->ended; }));
    EXPECT_TRUE(first->endedWith<URLError>());
    EXPECT_TRUE(second->endedWith<ReaderImageError>());

    // A third fetch is needed, which shows that neither failure was remembered for this address.
    finish(imageAddress(1));
    EXPECT_EQ(transport->fetches.size(), 3);
}

TEST_F(ImageLoaderTest, PassesItsLimitsToTheTransport) {
    start(imageAddress(1));
    ASSERT_TRUE(transport->lastLimits.has_value());
    EXPECT_EQ(*transport->lastLimits, ReaderImageLimits::standard());
}

TEST_F(ImageLoaderTest, EndsEveryLoadWhenItGoesAway) {
    std::vector<std::shared_ptr<StartedLoad>> loads;
    // Five loads cover both kinds at once: four running and one waiting.
    for (int number = 1; number <= 5; ++number) {
        loads.push_back(start(imageAddress(number)));
    }
    // This must destroy the loader, so suspended loads may not keep it alive by holding a share of
    // it.
    loader.reset();

    ASSERT_TRUE(spinEventLoopUntil([&] {
        return std::all_of(loads.begin(), loads.end(),
                           [](const auto& load) { return load->ended; });
    }));
    for (const auto& load : loads) {
        EXPECT_TRUE(load->endedWith<TaskCancelledError>());
    }
}

TEST(SharedImageLoader, IsOneLoaderWithTheStandardLimits) {
    const std::shared_ptr<ReaderImageLoader>& shared = sharedImageLoader();
    // Comparing addresses proves that both calls give the same object, not merely an equal one.
    EXPECT_EQ(shared.get(), sharedImageLoader().get());
    EXPECT_EQ(shared->limits(), ReaderImageLimits::standard());
    EXPECT_EQ(shared->limits().maximumConcurrentLoads, 4);
    EXPECT_EQ(shared->limits().maximumResponseBytes, 8'388'608);
    EXPECT_EQ(shared->limits().timeout, 30.0);
    EXPECT_EQ(shared->limits().maximumRedirects, 3);
    EXPECT_EQ(shared->limits().maximumPixels, 16'000'000);
    // That is 64 MiB, room for four images of 2048 by 2048 at 4 bytes a pixel, 16,777,216 bytes
    // each.
    EXPECT_EQ(shared->limits().cacheCost, 67'108'864);
}

TEST(ImageLoaderOverHTTPS, LoadsDecodesAndServesAgainWithoutTheNetwork) {
    HTTPSTestServer server;
    server.route("/photo.jpg",
                 TestHTTPResponse::withBody(200, encodedImage(QSize(640, 480), "jpeg"))
                     .withHeader("Content-Type", "image/jpeg"));
    const auto loader = ReaderImageLoader::create(
        std::make_shared<URLSessionReaderImageTransport>(server.clientConfiguration()),
        ReaderImageLimits::standard());

    // A load may be given no cancellation handle at all.
    const QPixmap image = runTask(loader->load(server.url(u"/photo.jpg"), 80, nullptr), 30s);
    EXPECT_EQ(image.size(), QSize(80, 60));
    const QPixmap again = runTask(loader->load(server.url(u"/photo.jpg"), 80, nullptr), 30s);
    // Equal keys mean that both pixmaps share the same pixels, so the second load did not decode
    // again.
    EXPECT_EQ(again.cacheKey(), image.cacheKey());
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
} // namespace orrisweave
