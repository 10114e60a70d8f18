#include "app/collections/decode_image_data.h"

#include "app/collections/reader_image_error.h"
#include "app/collections/screened_image_data.h"

#include <QBuffer>
#include <QImageReader>
#include <QSize>
#include <algorithm>
#include <optional>

namespace orrisweave {

namespace {

constexpr int largestPixelSize = 2048;

// Width and height must each be above 0 and their product at most `maximumPixels`; the test
// divides rather than multiplies, so it cannot overflow.
void checkPixelSize(const QSize& size, std::int64_t maximumPixels) {
    if (size.width() < 0 || size.height() < 0) {
        throw ReaderImageError(ReaderImageError::Case::undecodable); // the header has none
    }
    const double width = size.width();
    const double height = size.height();
    if (width <= 0 || height <= 0 || width > double(maximumPixels) ||
        height > double(maximumPixels) / width) {
        throw ReaderImageError(ReaderImageError::Case::dimensions);
    }
}

// The size to decode to: the source's own when it fits, else its longest side brought down to
// `longest` with the aspect ratio kept.
QSize thumbnailSize(const QSize& source, int longest) {
    const int sourceLongest = std::max(source.width(), source.height());
    if (sourceLongest <= longest) {
        return source;
    }
    const auto scaled = [&](int side) {
        return std::max(1, int((std::int64_t(side) * longest + sourceLongest / 2) / sourceLongest));
    };
    return {scaled(source.width()), scaled(source.height())};
}

// A decoded image of the header's size, turned or not, brought to the thumbnail size.
QImage scaledToTarget(QImage image, const QSize& declared, const QSize& target) {
    if (target == declared) {
        return image;
    }
    if (image.size() == declared) {
        return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (image.size() == declared.transposed()) {
        return image.scaled(target.transposed(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image; // another size: the longest side is brought down below
}

} // namespace

int clampedImagePixelSize(int pixelSize) {
    return std::clamp(pixelSize, 1, largestPixelSize);
}

QImage decodeImageData(const QByteArray& data, int pixelSize, std::int64_t maximumBytes,
                       std::int64_t maximumPixels) {
    if (data.size() > maximumBytes) {
        throw ReaderImageError(ReaderImageError::Case::tooLarge);
    }
    const std::optional<ScreenedImageData> screened = ScreenedImageData::screen(data);
    if (!screened) {
        throw ReaderImageError(ReaderImageError::Case::undecodable);
    }
    QBuffer buffer;
    buffer.setData(screened->bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, screened->format);
    reader.setAutoDetectImageFormat(false); // the signature decided; no other plugin is asked
    const QSize size = reader.size();       // from the header, before any pixel is decoded
    checkPixelSize(size, maximumPixels);
    if (!screened->withinWorkLimits) {
        throw ReaderImageError(ReaderImageError::Case::undecodable);
    }
    reader.setAllocationLimit(imageAllocationLimitMebibytes(maximumPixels, reader.imageFormat()));
    reader.setAutoTransform(true);
    const int longest = clampedImagePixelSize(pixelSize);
    // Scaled before the orientation is applied, which keeps the longest side.
    const QSize target = thumbnailSize(size, longest);
    // Only a reader that scales while it decodes is asked to: for the others the decoded image
    // is checked before it is scaled.
    const bool scalesWhileDecoding = reader.supportsOption(QImageIOHandler::ScaledSize);
    if (target != size && scalesWhileDecoding) {
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw ReaderImageError(ReaderImageError::Case::undecodable);
    }
    if (!scalesWhileDecoding) {
        // Qt's GIF reader declares the first frame's size and decodes the whole logical screen.
        checkPixelSize(image.size(), maximumPixels);
        image = scaledToTarget(std::move(image), size, target);
    }
    if (std::max(image.width(), image.height()) > longest) {
        image = image.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace orrisweave
