#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>

namespace orrisweave {

// A published image or map tile as Qt's readers are given it: its format, told apart by the
// signature bytes, and the bytes themselves after a cheap pass that bounds the work decoding
// them can take. Pure functions; run on any thread.
struct ScreenedImageData {
    // "png", "jpeg", "gif" or "webp".
    QByteArray format;
    QByteArray bytes;
    // False for a JPEG whose scans are over the limits below: it is refused once its header has
    // been checked, so that an image over the pixel limit is refused for that first.
    bool withinWorkLimits = true;

    // A JPEG may hold this many scans at most, and its scans together may visit at most
    // maximumJPEGScanBlocks blocks of 8 by 8 samples: libjpeg passes over every block of the
    // image for each scan, even an empty one. Common encoders write 10 to 20 scans.
    static constexpr int maximumJPEGScans = 64;
    static constexpr std::int64_t maximumJPEGScanBlocks = 8'000'000;

    // The format and the bytes to decode: for a PNG without its text chunks (tEXt, zTXt, iTXt),
    // which nobody shows and which libpng would inflate while it reads the header, and without
    // what follows its end chunk or its last whole chunk. None for a format other than PNG,
    // JPEG, GIF and (when Qt has its plugin) WebP.
    static std::optional<ScreenedImageData> screen(const QByteArray& data);
};

// Megabytes for QImageReader::setAllocationLimit: `maximumPixels` at the bytes a pixel of the
// reader's own format takes (eight for 16 bits a channel), and never below four.
int imageAllocationLimitMebibytes(std::int64_t maximumPixels, QImage::Format format);

} // namespace orrisweave
