/*
 * Screens encoded images by their bytes and checks what comes back: the format name, the bytes to
 * pass on and whether decoding stays within the work limits. PNG cases compare the screened bytes
 * with the expected remainder, while JPEG, GIF, BMP and empty input cover the limit mark and the
 * choice of formats.
 */
#include "app/collections/screened_image_data.h"
#include "tests/app/collections/hostile_image_data.h"

#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using test_support::pngChunk;

TEST(ScreenedImageData, PassesOnAPNGWithoutItsTextAndWhatFollowsItsLastWholeChunk) {
    const QByteArray png =
        test_support::writtenImage(test_support::detailedPicture(QSize(20, 10)), "png");
    // The signature takes 8 bytes and the header chunk 25: length 4, type 4, data 13 and checksum
    // 4.
    const QByteArray header = png.first(33); // the signature and the header chunk
    const QByteArray text = pngChunk("tEXt", "Title") + test_support::compressedTextChunk(1000) +
                            pngChunk("iTXt", "Author");
    // A chunk that declares 1.9 GB and ends after a few bytes.
    const QByteArray cutShort = QByteArray("\x73\x6d\x00\x25zTXtComment", 15);
    // Damage at the end is no refusal: the whole chunks before it are passed on, even if that is
    // the header alone. Taking three bytes of cutShort leaves a length field one byte short.
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray screened;
    } cases[] = {
        {"plain", png, png},
        {"text before and after the pixels",
         test_support::pngWithChunks(png, text, pngChunk("tEXt", "After")), png},
        {"cut short in a chunk", header + cutShort, header},
        {"cut short in a chunk's length", header + cutShort.first(3), header},
        {"bytes after the end chunk", png + cutShort, png},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<ScreenedImageData> screened = ScreenedImageData::screen(testCase.bytes);
        ASSERT_TRUE(screened);
        EXPECT_EQ(screened->format, "png");
        EXPECT_EQ(screened->bytes, testCase.screened);
        EXPECT_TRUE(screened->withinWorkLimits);
    }
}

TEST(ScreenedImageData, MarksAJPEGWithTooManyScansAndNamesOnlyTheDecodedFormats) {
    const QByteArray jpeg = test_support::progressiveJPEG(QSize(16, 16), 0);
    EXPECT_TRUE(ScreenedImageData::screen(jpeg)->withinWorkLimits);
    // Too much work does not empty the result; the image is returned with the mark cleared.
    EXPECT_FALSE(ScreenedImageData::screen(test_support::progressiveJPEG(QSize(16, 16), 100))
                     ->withinWorkLimits);
    EXPECT_EQ(ScreenedImageData::screen(jpeg)->bytes, jpeg);
    EXPECT_EQ(
        ScreenedImageData::screen(test_support::gifWithScreen(QSize(2, 2), QSize(2, 2)))->format,
        "gif");
    // A format outside the decoded ones, like empty input, gives no result at all.
    EXPECT_FALSE(ScreenedImageData::screen(
        test_support::writtenImage(test_support::detailedPicture(QSize(2, 2)), "bmp")));
    EXPECT_FALSE(ScreenedImageData::screen(QByteArray()));
}

} // namespace
} // namespace orrisweave
