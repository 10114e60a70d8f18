#pragma once

// Images built to cost a decoder more than they look: progressive JPEGs with extra scans, PNGs
// with text chunks, GIFs whose logical screen is larger than their frame, PNGs with 16 bits a
// channel. Small to generate; the tests, the benchmarks and the fuzz seeds share them.

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace orrisweave::test_support {

// Gradients with detail, so that every scan of a JPEG carries data.
inline QImage detailedPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] =
                qRgb((x * 255) / size.width(), (y * 255) / size.height(), ((x ^ y) * 7) & 0xFF);
        }
    }
    return image;
}

inline QByteArray writtenImage(const QImage& image, const char* format, bool progressive = false) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) {
        throw std::runtime_error("the test image could not be written");
    }
    return buffer.data();
}

// The number of scans in a JPEG Qt wrote: entropy-coded data never holds the bytes FF DA.
inline int jpegScanCount(QByteArrayView jpeg) {
    int scans = 0;
    for (qsizetype at = 0; at + 1 < jpeg.size(); ++at) {
        scans += jpeg[at] == '\xff' && jpeg[at + 1] == '\xda';
    }
    return scans;
}

// A progressive JPEG of `size` with `extraScans` more scans before its end: each refines the
// first component's DC coefficients and holds no data, which libjpeg reads as zeros, passing
// over every block of the component all the same.
inline QByteArray progressiveJPEG(QSize size, int extraScans) {
    QByteArray jpeg = writtenImage(detailedPicture(size), "jpeg", true);
    if (!jpeg.endsWith("\xff\xd9")) {
        throw std::runtime_error("the JPEG does not end with its end marker");
    }
    jpeg.chop(2);
    const QByteArrayView scan("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x10", 10);
    jpeg.reserve(jpeg.size() + extraScans * scan.size() + 2);
    for (int index = 0; index < extraScans; ++index) {
        jpeg.append(scan);
    }
    jpeg.append("\xff\xd9", 2);
    return jpeg;
}

inline std::uint32_t pngCRC(QByteArrayView bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= std::uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline QByteArray bigEndian32(std::uint32_t value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// One PNG chunk: length, type and data, CRC.
inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    const QByteArray typeAndData = type + data;
    return bigEndian32(std::uint32_t(data.size())) + typeAndData + bigEndian32(pngCRC(typeAndData));
}

// A zTXt chunk whose text inflates to `inflatedBytes` bytes.
inline QByteArray compressedTextChunk(qsizetype inflatedBytes) {
    // qCompress writes the length in four bytes, then a zlib stream.
    const QByteArray stream = qCompress(QByteArray(inflatedBytes, 'a'), 9).mid(4);
    return pngChunk("zTXt", QByteArray("Comment\0\0", 9) + stream);
}

// The PNG with `chunks` inserted after its header chunk (the signature and IHDR: 33 bytes), and
// `trailing` inserted before its end chunk.
inline QByteArray pngWithChunks(const QByteArray& png, const QByteArray& chunks,
                                const QByteArray& trailing = {}) {
    constexpr qsizetype afterHeader = 33;
    constexpr qsizetype endChunk = 12;
    return png.first(afterHeader) + chunks +
           png.sliced(afterHeader, png.size() - afterHeader - endChunk) + trailing +
           png.last(endChunk);
}

// A PNG of `size` with `count` zTXt chunks of `inflatedBytes` each before its pixels.
inline QByteArray pngWithCompressedText(QSize size, int count, qsizetype inflatedBytes) {
    const QByteArray chunk = compressedTextChunk(inflatedBytes);
    QByteArray chunks;
    chunks.reserve(chunk.size() * count);
    for (int index = 0; index < count; ++index) {
        chunks.append(chunk);
    }
    return pngWithChunks(writtenImage(detailedPicture(size), "png"), chunks);
}

// An opaque PNG with 16 bits a channel (RGBA).
inline QByteArray sixteenBitPNG(QSize size) {
    QImage image(size, QImage::Format_RGBA64);
    image.fill(QColor(40, 120, 200));
    return writtenImage(image, "png");
}

// A GIF whose logical screen is `screen` and whose one frame, at the top left corner, is `frame`:
// every pixel colour 1, its LZW codes 9 bits wide with a clear code before every 128.
inline QByteArray gifWithScreen(QSize screen, QSize frame) {
    const auto littleEndian16 = [](QByteArray& bytes, int value) {
        bytes.append(char(value & 0xFF));
        bytes.append(char((value >> 8) & 0xFF));
    };
    QByteArray gif("GIF89a");
    littleEndian16(gif, screen.width());
    littleEndian16(gif, screen.height());
    gif.append("\x00\x00\x00", 3); // no global colour table
    gif.append(',');
    littleEndian16(gif, 0);
    littleEndian16(gif, 0);
    littleEndian16(gif, frame.width());
    littleEndian16(gif, frame.height());
    gif.append(char(0x87)); // a local colour table of 256 entries
    for (int index = 0; index < 256; ++index) {
        gif.append(char(index));
        gif.append(char(255 - index));
        gif.append(char(index / 2));
    }
    constexpr int codeSize = 8;
    constexpr std::uint32_t clearCode = 256;
    constexpr std::uint32_t endCode = 257;
    gif.append(char(codeSize));
    QByteArray codes;
    std::uint32_t pending = 0;
    int pendingBits = 0;
    const auto put = [&](std::uint32_t code) {
        pending |= code << pendingBits;
        pendingBits += codeSize + 1;
        for (; pendingBits >= 8; pendingBits -= 8, pending >>= 8) {
            codes.append(char(pending & 0xFF));
        }
    };
    const std::int64_t pixels = std::int64_t(frame.width()) * frame.height();
    for (std::int64_t pixel = 0; pixel < pixels; ++pixel) {
        if (pixel % 128 == 0) {
            put(clearCode);
        }
        put(1);
    }
    put(endCode);
    if (pendingBits > 0) {
        codes.append(char(pending & 0xFF));
    }
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const qsizetype length = std::min<qsizetype>(255, codes.size() - at);
        gif.append(char(length));
        gif.append(codes.sliced(at, length));
    }
    gif.append('\0');
    gif.append(';');
    return gif;
}

} // namespace orrisweave::test_support
