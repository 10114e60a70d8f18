/*
 * Feeds encoded and hand-built pictures to decodeImageData and checks the thumbnail that comes
 * back or the error case it throws. The byte and pixel limits are arguments, so a test can put a
 * picture exactly on a limit and then one step past it. Refusals go through decodeFailure, which
 * turns the thrown case into a value that tables can compare. Where two reasons to refuse meet in
 * one picture, the expected case shows which check comes first.
 */
#include "app/collections/decode_image_data.h"
#include "app/collections/reader_image_error.h"
#include "app/collections/screened_image_data.h"
#include "tests/app/collections/hostile_image_data.h"
#include "tests/app/collections/image_test_support.h"

#include <QImageReader>
#include <QtEndian>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using test_support::encodedImage;

// The byte limit is 8 × 1024 × 1024, and the pixel limit equals a picture of 4000 by 4000.
constexpr std::int64_t maximumBytes = 8'388'608;
constexpr std::int64_t maximumPixels = 16'000'000;

// An empty result means the data decoded. An exception of another type is not caught here, so it
// fails the test instead of passing for a refusal.
std::optional<ReaderImageError::Case> decodeFailure(const QByteArray& data, int pixelSize = 80,
                                                    std::int64_t bytes = maximumBytes) {
    try {
        decodeImageData(data, pixelSize, bytes, maximumPixels);
    } catch (const ReaderImageError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// The CRC-32 that PNG puts after each chunk, worked out bit by bit from the low end. The register
// starts as all ones and is inverted at the end, so empty input gives 0.
std::uint32_t crc32(QByteArrayView bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // Without the cast a signed char such as 0x89 would widen to 0xFFFFFF89 and disturb the
        // upper bits.
        crc ^= std::uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied just for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The length is given because the bytes may contain zeros: 4000 becomes 00 00 0F A0.
QByteArray bigEndian(std::uint32_t value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// The length field counts the data without the four type bytes, while the checksum covers both. A
// bare "IDAT" gets length 0, and the header's 17 bytes get 13. The argument must hold at least the
// four type bytes, or the length would wrap around.
QByteArray pngChunk(const QByteArray& typeAndData) {
    return bigEndian(std::uint32_t(typeAndData.size() - 4)) + typeAndData +
           bigEndian(crc32(typeAndData));
}

// A PNG whose header declares `width` × `height` and which has no pixel data at all: only a
// decoder that reads the header first and stops there can tell its size.
QByteArray pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    const QByteArray header = QByteArray("IHDR") + bigEndian(width) + bigEndian(height) +
                              QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    return QByteArray("\x89PNG\r\n\x1a\n") + pngChunk(header) + pngChunk("IDAT") + pngChunk("IEND");
}

TEST(DecodeImageData, PixelCountTable) {
    // The product of the sides decides, not either side: 1,000,000 by 16 is exactly 16,000,000 and
    // passes, while 4001 by 4000 is 16,004,000 and does not.
    const struct {
        QSize size;
        std::optional<ReaderImageError::Case> failure;
    } cases[] = {
        {QSize(4000, 4000), std::nullopt},
        {QSize(4001, 4000), ReaderImageError::Case::dimensions},
        {QSize(4000, 4001), ReaderImageError::Case::dimensions},
        {QSize(1'000'000, 16), std::nullopt},
        {QSize(1'000'000, 17), ReaderImageError::Case::dimensions},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.size.width());
        const QByteArray png = encodedImage(testCase.size, "png", QImage::Format_Grayscale8);
        EXPECT_EQ(decodeFailure(png), testCase.failure);
    }
}

TEST(DecodeImageData, ReadsThePixelSizeFromTheHeaderBeforeDecoding) {
    // Decoding would fail for want of pixel data; the size refuses it first.
    EXPECT_EQ(decodeFailure(pngHeaderOnly(100'000, 100'000)), ReaderImageError::Case::dimensions);
    EXPECT_EQ(decodeFailure(pngHeaderOnly(4000, 4001)), ReaderImageError::Case::dimensions);
    // The control for the two above: a permitted size gets past the check and then fails on the
    // missing pixels.
    EXPECT_EQ(decodeFailure(pngHeaderOnly(100, 100)), ReaderImageError::Case::undecodable);
}

TEST(DecodeImageData, DecodesOnlyTheAllowedFormats) {
    // The explicit length keeps the zero bytes. The literal must stay split before the D, which is
    // a hexadecimal digit and would otherwise be read as part of the escape before it.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
                         "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
                         "D\x01\x00;",
                         43);
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                         "<rect width=\"10\" height=\"10\"/></svg>");
    const QByteArray xbm("#define i_width 8\n#define i_height 1\n"
                         "static char i_bits[] = { 0xff };\n");
    // Qt reads BMP, XPM and PPM by itself, so those refusals have to come from the decoder's own
    // choice of formats. The truncated PNG ends after the width, before the height.
    const struct {
        const char* name;
        QByteArray data;
        bool decodes;
    } cases[] = {
        {"png", encodedImage(QSize(30, 20), "png"), true},
        {"jpeg", encodedImage(QSize(30, 20), "jpeg"), true},
        {"gif", gif, true},
        {"svg", svg, false},
        {"xbm", xbm, false},
        {"bmp", encodedImage(QSize(30, 20), "bmp"), false},
        {"xpm", encodedImage(QSize(30, 20), "xpm"), false},
        {"ppm", encodedImage(QSize(30, 20), "ppm"), false},
        {"ico", encodedImage(QSize(30, 20), "ico"), false},
        {"empty", QByteArray(), false},
        {"truncated png", encodedImage(QSize(30, 20), "png").left(20), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(decodeFailure(testCase.data),
                  testCase.decodes ? std::nullopt
                                   : std::optional(ReaderImageError::Case::undecodable));
    }
}

TEST(DecodeImageData, DecodesWebPWhenQtHasItsPlugin) {
    // WebP comes with a separate Qt plugin, so its absence skips the test instead of failing it.
    if (!QImageReader::supportedImageFormats().contains("webp")) {
        GTEST_SKIP() << "Qt has no WebP plugin here";
    }
    const QImage image =
        decodeImageData(encodedImage(QSize(30, 20), "webp"), 80, maximumBytes, maximumPixels);
    EXPECT_EQ(image.size(), QSize(30, 20));
}

TEST(DecodeImageData, ScalesDownToTheClampedPixelSizeAndNeverUp) {
    // The longer side is fitted to the clamped size and the other follows in proportion. At 5000
    // the clamp gives 2048, and 1000 × 2048 / 3000 is 682.67, rounded to 683. At 0 the clamp gives
    // 1, and the shorter side is held at 1 as well, so no thumbnail is empty.
    const struct {
        QSize source;
        int pixelSize;
        QSize thumbnail;
    } cases[] = {
        {QSize(400, 200), 80, QSize(80, 40)},        {QSize(200, 400), 80, QSize(40, 80)},
        {QSize(160, 120), 80, QSize(80, 60)},        {QSize(50, 30), 80, QSize(50, 30)},
        {QSize(400, 200), 0, QSize(1, 1)},           {QSize(400, 200), -5, QSize(1, 1)},
        {QSize(3000, 1000), 5000, QSize(2048, 683)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.pixelSize);
        for (const char* format : {"png", "jpeg"}) {
            SCOPED_TRACE(format);
            const QImage image = decodeImageData(encodedImage(testCase.source, format),
                                                 testCase.pixelSize, maximumBytes, maximumPixels);
            EXPECT_EQ(image.size(), testCase.thumbnail);
        }
    }
}

TEST(DecodeImageData, AppliesTheImagesOrientation) {
    // Ignoring the stored rotation would give 80 by 40 here.
    const QByteArray rotated = encodedImage(QSize(400, 200), "jpeg", QImage::Format_RGB32,
                                            QImageIOHandler::TransformationRotate90);
    // The picture stands upright as stored: the thumbnail is turned a quarter.
    EXPECT_EQ(decodeImageData(rotated, 80, maximumBytes, maximumPixels).size(), QSize(40, 80));
}

TEST(DecodeImageData, RefusesMoreBytesThanTheLimit) {
    const QByteArray png = encodedImage(QSize(30, 20), "png");
    // The limit is inclusive: a file of exactly that many bytes decodes, and lowering the limit by
    // one refuses it.
    EXPECT_EQ(decodeFailure(png, 80, png.size()), std::nullopt);
    EXPECT_EQ(decodeFailure(png, 80, png.size() - 1), ReaderImageError::Case::tooLarge);
}

TEST(DecodeImageData, RefusesAJPEGWhoseScansWouldTakeTooLong) {
    // The encoder's own scans are counted first, so that scansLeft extra scans land exactly on the
    // maximum whatever number the encoder writes by default.
    const int standardScans =
        test_support::jpegScanCount(test_support::progressiveJPEG(QSize(64, 64), 0));
    const int scansLeft = ScreenedImageData::maximumJPEGScans - standardScans;
    // At 3000 by 3000 the picture has 9,000,000 pixels, within the pixel limit, and it decodes
    // with no extra scans. One full pass covers 375 × 375 blocks of eight by eight, against 8 × 8
    // for the small picture, so the same number of scans costs far more.
    const struct {
        QSize size;
        int extraScans;
        bool decodes;
    } cases[] = {
        {QSize(64, 64), 0, true},
        {QSize(64, 64), scansLeft, true},
        {QSize(64, 64), scansLeft + 1, false},
        {QSize(64, 64), 5000, false},
        {QSize(3000, 3000), 0, true},
        // Fewer scans than the limit, but together they pass over too many blocks.
        {QSize(3000, 3000), scansLeft, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.extraScans);
        SCOPED_TRACE(testCase.size.width());
        const QByteArray jpeg = test_support::progressiveJPEG(testCase.size, testCase.extraScans);
        EXPECT_EQ(decodeFailure(jpeg), testCase.decodes
                                           ? std::nullopt
                                           : std::optional(ReaderImageError::Case::undecodable));
    }
}

TEST(DecodeImageData, RefusesAJPEGOverThePixelLimitForItsDimensionsWhateverItsScans) {
    QByteArray jpeg = test_support::progressiveJPEG(QSize(64, 64), 5000);
    // The progressive frame header: length, precision, then height and width.
    const qsizetype frame = jpeg.indexOf("\xff\xc2");
    ASSERT_GE(frame, 0);
    // The offset skips two marker bytes, two length bytes and one precision byte. 0x1388 is 5000,
    // which makes 25,000,000 pixels. The scans are excessive as well, so the expected case shows
    // that the size is judged before them.
    jpeg.replace(frame + 5, 4, QByteArray("\x13\x88\x13\x88", 4)); // 5000 by 5000
    EXPECT_EQ(decodeFailure(jpeg), ReaderImageError::Case::dimensions);
}

TEST(DecodeImageData, SkipsThePNGsTextChunks) {
    const QByteArray png =
        test_support::writtenImage(test_support::detailedPicture(QSize(30, 20)), "png");
    // All three kinds of PNG text chunk are covered. Lengths are explicit because a zero byte ends
    // the keyword; in iTXt four more follow for the compression flag, the method and the empty
    // language and translated keyword.
    const QByteArray text = test_support::pngChunk("tEXt", QByteArray("Title\0A title", 13)) +
                            test_support::compressedTextChunk(100'000) +
                            test_support::pngChunk("iTXt", QByteArray("Author\0\0\0\0\0Me", 13));
    const QByteArray withText = test_support::pngWithChunks(
        png, text, test_support::pngChunk("tEXt", QByteArray("Comment\0After", 13)));
    // Qt by itself must find the texts, or the empty key list below would prove nothing.
    ASSERT_TRUE(QImage::fromData(withText, "png").textKeys().size() >= 3) << "the chunks are read";

    const QImage image = decodeImageData(withText, 80, maximumBytes, maximumPixels);
    EXPECT_EQ(image.size(), QSize(30, 20));
    EXPECT_EQ(image.textKeys(), QStringList());
    // Leaving the texts out must not alter the picture.
    EXPECT_EQ(image, decodeImageData(png, 80, maximumBytes, maximumPixels));
}

TEST(DecodeImageData, HoldsTheDecodedImageToThePixelLimitToo) {
    // Qt declares the first frame's size and decodes the GIF's whole logical screen.
    EXPECT_EQ(decodeFailure(test_support::gifWithScreen(QSize(4001, 4000), QSize(10, 10))),
              ReaderImageError::Case::dimensions);
    // The screen is exactly at the limit here; the one above has 16,004,000 pixels although its
    // frame has 100.
    EXPECT_EQ(decodeFailure(test_support::gifWithScreen(QSize(4000, 4000), QSize(10, 10))),
              std::nullopt);
    // Height follows width as 8 × 80 / 191, about 3.35, which rounds to 3.
    const QImage frame = decodeImageData(test_support::gifWithScreen(QSize(191, 8), QSize(191, 8)),
                                         80, maximumBytes, maximumPixels);
    EXPECT_EQ(frame.size(), QSize(80, 3));
}

TEST(DecodeImageData, DecodesSixteenBitsAChannelWithinThePixelLimit) {
    // Qt decodes such a PNG at eight bytes a pixel, twice what an 8-bit one takes.
    const std::int64_t pixelLimit = 1'000'000;
    // The picture has exactly as many pixels as the limit. The limit counts pixels and not bytes,
    // so the doubled memory does not refuse it.
    const QImage image = decodeImageData(test_support::sixteenBitPNG(QSize(1000, 1000)), 80,
                                         maximumBytes, pixelLimit);
    EXPECT_EQ(image.size(), QSize(80, 80));
    // A pixel from the middle shows that the colour survives the reduction; rgb() compares it at
    // eight bits a channel.
    EXPECT_EQ(image.pixelColor(40, 40).rgb(), QColor(40, 120, 200).rgb());
}

TEST(DecodeImageData, ClampsThePixelSize) {
    // Both ends of the range from 1 to 2048 are tried, with the values just outside them.
    const struct {
        int asked;
        int clamped;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {80, 80}, {2048, 2048}, {2049, 2048}, {5000, 2048}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(clampedImagePixelSize(testCase.asked), testCase.clamped) << testCase.asked;
    }
}

} // namespace
} // namespace orrisweave
