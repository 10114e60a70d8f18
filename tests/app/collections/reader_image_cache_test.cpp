/*
 * Checks how ReaderImageCache prices an image and which entries leave once the count or the total
 * cost passes its limit. The costs given to insert are chosen freely and have nothing to do with
 * the tiny pixmaps, so that each limit can be reached with small sums.
 */
#include "app/collections/reader_image_cache.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

QPixmap pixmap(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return QPixmap::fromImage(image);
}

TEST(ReaderImageCache, CostsBytesPerRowTimesHeight) {
    const struct {
        QSize size;
        QImage::Format format;
        std::int64_t cost;
    } cases[] = {
        {QSize(80, 60), QImage::Format_ARGB32, 19'200},
        {QSize(80, 60), QImage::Format_RGB32, 19'200},
        {QSize(81, 60), QImage::Format_Grayscale8, 84 * 60}, // rows are padded to 4 bytes
        {QSize(2048, 2048), QImage::Format_ARGB32, 16'777'216},
    };
    for (const auto& testCase : cases) {
        // A row of 80 four-byte pixels takes 320 bytes, and 320 * 60 = 19,200; 81 one-byte pixels
        // are padded to 84.
        EXPECT_EQ(ReaderImageCache::cost(QImage(testCase.size, testCase.format)), testCase.cost);
    }
}

TEST(ReaderImageCache, EvictsTheLeastRecentlyUsedBeyondTheCount) {
    // The cost limit is far above the 40 inserted in all, so only the count of 3 can force an
    // entry out.
    ReaderImageCache cache(1'000'000, 3);
    cache.insert(u"a"_s, pixmap(1), 10);
    cache.insert(u"b"_s, pixmap(1), 10);
    cache.insert(u"c"_s, pixmap(1), 10);
    ASSERT_TRUE(cache.image(u"a"_s).has_value()); // "b" is now the oldest use
    cache.insert(u"d"_s, pixmap(1), 10);

    EXPECT_EQ(cache.count(), 3);
    EXPECT_TRUE(cache.contains(u"a"_s));
    EXPECT_FALSE(cache.contains(u"b"_s));
    EXPECT_TRUE(cache.contains(u"c"_s));
    EXPECT_TRUE(cache.contains(u"d"_s));
    EXPECT_EQ(cache.totalCost(), 30);
}

TEST(ReaderImageCache, EvictsUntilTheCostFits) {
    ReaderImageCache cache(100, 128);
    cache.insert(u"a"_s, pixmap(1), 40);
    cache.insert(u"b"_s, pixmap(1), 40);
    // The sum would be 130. Dropping "a" brings it to 90, which fits, so "b" must stay.
    cache.insert(u"c"_s, pixmap(1), 50);

    EXPECT_FALSE(cache.contains(u"a"_s));
    EXPECT_TRUE(cache.contains(u"b"_s));
    EXPECT_TRUE(cache.contains(u"c"_s));
    EXPECT_EQ(cache.totalCost(), 90);
}

TEST(ReaderImageCache, ReplacesAnEntryOfTheSameKey) {
    ReaderImageCache cache(100, 128);
    cache.insert(u"a"_s, pixmap(1), 40);
    // The old cost is given back first: the total becomes 30, not 70.
    cache.insert(u"a"_s, pixmap(2), 30);

    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.totalCost(), 30);
    EXPECT_EQ(cache.image(u"a"_s)->size(), QSize(2, 2));
}

TEST(ReaderImageCache, DoesNotStoreAnImageThatCostsMoreThanTheWholeCache) {
    ReaderImageCache cache(100, 128);
    cache.insert(u"a"_s, pixmap(1), 40);
    cache.insert(u"big"_s, pixmap(1), 101);
    // A refused image still removes the older entry under its key, so the cache does not go on
    // serving an image that was meant to be replaced.
    cache.insert(u"a"_s, pixmap(1), 101);

    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
    EXPECT_FALSE(cache.image(u"big"_s).has_value());
}

} // namespace
} // namespace orrisweave
