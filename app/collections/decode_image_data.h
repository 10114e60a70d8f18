#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>

namespace orrisweave {

// The longest side a thumbnail may be asked for: smaller requests are raised to 1 pixel, larger
// ones lowered to 2048.
int clampedImagePixelSize(int pixelSize);

// Decodes a published image into a thumbnail whose longest side is at most
// clampedImagePixelSize(pixelSize), never enlarged, with the image's own orientation applied.
// Only PNG, JPEG, GIF and (when Qt has its plugin) WebP are decoded, told apart by their
// signature bytes; every other format, SVG and the icon and bitmap formats included, is refused.
// The pixel size is read from the header before anything is decoded, and the bytes are screened
// first (ScreenedImageData): a JPEG with too many scans is refused, a PNG's text is skipped.
//
// Throws ReaderImageError: tooLarge for more than `maximumBytes` bytes; undecodable for another
// format, a refused JPEG, an unreadable header or a failed decode; dimensions for a width or
// height of 0 or a width × height above `maximumPixels`, in the header or in the decoded image.
// Runs on any thread.
QImage decodeImageData(const QByteArray& data, int pixelSize, std::int64_t maximumBytes,
                       std::int64_t maximumPixels);

} // namespace orrisweave
