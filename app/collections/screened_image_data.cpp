#include "app/collections/screened_image_data.h"

#include <QByteArrayView>
#include <QImageReader>
#include <QPixelFormat>
#include <algorithm>
#include <vector>

namespace orrisweave {

namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;
constexpr std::int64_t leastBytesPerPixel = 4;

bool webpIsAvailable() {
    static const bool available = QImageReader::supportedImageFormats().contains("webp");
    return available;
}

std::optional<QByteArray> imageFormat(QByteArrayView bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return QByteArrayLiteral("png");
    }
    if (bytes.startsWith("\xff\xd8\xff")) {
        return QByteArrayLiteral("jpeg");
    }
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
        return QByteArrayLiteral("gif");
    }
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP" &&
        webpIsAvailable()) {
        return QByteArrayLiteral("webp");
    }
    return std::nullopt;
}

std::uint32_t byteAt(QByteArrayView bytes, qsizetype at) {
    return std::uint8_t(bytes[at]);
}

std::uint32_t bigEndian16(QByteArrayView bytes, qsizetype at) {
    return byteAt(bytes, at) << 8 | byteAt(bytes, at + 1);
}

std::uint32_t bigEndian32(QByteArrayView bytes, qsizetype at) {
    return bigEndian16(bytes, at) << 16 | bigEndian16(bytes, at + 2);
}

// One component of a JPEG frame: its id and how many 8-by-8 blocks a scan over it visits.
struct JPEGComponent {
    std::uint32_t id = 0;
    std::int64_t blocks = 0;
};

std::int64_t ceilingDivision(std::int64_t value, std::int64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// The components of a start-of-frame segment: precision, height, width, count, then id,
// sampling factors and table per component.
std::vector<JPEGComponent> frameComponents(QByteArrayView segment) {
    if (segment.size() < 6) {
        return {};
    }
    const std::int64_t height = bigEndian16(segment, 1);
    const std::int64_t width = bigEndian16(segment, 3);
    const qsizetype count = std::min<qsizetype>(byteAt(segment, 5), (segment.size() - 6) / 3);
    std::int64_t largestH = 1;
    std::int64_t largestV = 1;
    for (qsizetype index = 0; index < count; ++index) {
        largestH = std::max<std::int64_t>(largestH, byteAt(segment, 7 + 3 * index) >> 4);
        largestV = std::max<std::int64_t>(largestV, byteAt(segment, 7 + 3 * index) & 0xF);
    }
    std::vector<JPEGComponent> components;
    for (qsizetype index = 0; index < count; ++index) {
        const std::uint32_t sampling = byteAt(segment, 7 + 3 * index);
        const std::int64_t columns = ceilingDivision(width * (sampling >> 4), largestH);
        const std::int64_t rows = ceilingDivision(height * (sampling & 0xF), largestV);
        components.push_back({byteAt(segment, 6 + 3 * index),
                              ceilingDivision(columns, 8) * ceilingDivision(rows, 8)});
    }
    return components;
}

// The blocks one start-of-scan segment visits: those of every component it names.
std::int64_t scanBlocks(QByteArrayView segment, const std::vector<JPEGComponent>& components) {
    if (segment.isEmpty()) {
        return 0;
    }
    const qsizetype count = std::min<qsizetype>(byteAt(segment, 0), (segment.size() - 1) / 2);
    std::int64_t blocks = 0;
    for (qsizetype index = 0; index < count; ++index) {
        const std::uint32_t id = byteAt(segment, 1 + 2 * index);
        const auto component = std::find_if(components.begin(), components.end(),
                                            [id](const JPEGComponent& c) { return c.id == id; });
        blocks += component == components.end() ? 0 : component->blocks;
    }
    return blocks;
}

bool isStartOfFrame(std::uint32_t marker) {
    // SOF0 to SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the markers the way libjpeg finds them (anything up to a 0xFF is skipped, so entropy-coded
// data and garbage are passed over alike) up to the end of the image, and counts the scans and
// the blocks they visit. False as soon as either is over its limit.
bool jpegScansAreBounded(QByteArrayView bytes) {
    std::vector<JPEGComponent> components;
    int scans = 0;
    std::int64_t blocks = 0;
    qsizetype at = 2; // after the start of image
    while (true) {
        while (at < bytes.size() && byteAt(bytes, at) != 0xFF) {
            ++at;
        }
        while (at < bytes.size() && byteAt(bytes, at) == 0xFF) {
            ++at; // fill bytes
        }
        if (at >= bytes.size()) {
            return true;
        }
        const std::uint32_t marker = byteAt(bytes, at++);
        if (marker == 0xD9) {
            return true; // end of image: nothing after it is read
        }
        // A stuffed zero, restart markers, TEM and a second start of image carry no length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;
        }
        if (at + 2 > bytes.size()) {
            return true;
        }
        const qsizetype length = bigEndian16(bytes, at);
        if (length < 2) {
            return true; // libjpeg refuses the image here
        }
        const QByteArrayView segment =
            bytes.sliced(at + 2, std::min<qsizetype>(length - 2, bytes.size() - at - 2));
        if (isStartOfFrame(marker) && components.empty()) {
            components = frameComponents(segment);
        } else if (marker == 0xDA) {
            blocks += scanBlocks(segment, components);
            if (++scans > ScreenedImageData::maximumJPEGScans ||
                blocks > ScreenedImageData::maximumJPEGScanBlocks) {
                return false;
            }
        }
        at += length;
    }
}

bool isTextChunk(QByteArrayView type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// The PNG without its text chunks, and ending after its last whole chunk up to the end chunk:
// libpng allocates a chunk's declared length before it finds the data missing, and Qt refuses a
// PNG cut short all the same. Chunks are length, type, data and CRC.
QByteArray screenedPNG(const QByteArray& data) {
    const QByteArrayView bytes(data);
    constexpr qsizetype signatureLength = 8;
    constexpr qsizetype chunkOverhead = 12;
    qsizetype at = signatureLength;
    QByteArray kept;
    qsizetype keptUpTo = 0; // bytes before this offset are copied to `kept` or dropped
    while (at + chunkOverhead <= bytes.size()) {
        const qsizetype length = bigEndian32(bytes, at);
        if (length > bytes.size() - at - chunkOverhead) {
            break;
        }
        const QByteArrayView type = bytes.sliced(at + 4, 4);
        if (isTextChunk(type)) {
            kept.append(bytes.sliced(keptUpTo, at - keptUpTo));
            keptUpTo = at + length + chunkOverhead;
        }
        at += length + chunkOverhead;
        if (type == "IEND") {
            break;
        }
    }
    if (keptUpTo == 0 && at == bytes.size()) {
        return data; // nothing dropped: shared, not copied
    }
    kept.append(bytes.sliced(keptUpTo, at - keptUpTo));
    return kept;
}

} // namespace

std::optional<ScreenedImageData> ScreenedImageData::screen(const QByteArray& data) {
    std::optional<QByteArray> format = imageFormat(data);
    if (!format) {
        return std::nullopt;
    }
    const bool withinWorkLimits = *format != "jpeg" || jpegScansAreBounded(data);
    QByteArray bytes = *format == "png" ? screenedPNG(data) : data;
    return ScreenedImageData{std::move(*format), std::move(bytes), withinWorkLimits};
}

int imageAllocationLimitMebibytes(std::int64_t maximumPixels, QImage::Format format) {
    const std::int64_t bytesPerPixel = std::max<std::int64_t>(
        leastBytesPerPixel, QImage::toPixelFormat(format).bitsPerPixel() / 8);
    const std::int64_t pixels = std::min<std::int64_t>(maximumPixels, (std::int64_t(1) << 50));
    const std::int64_t bytes = pixels * bytesPerPixel;
    return int(std::min<std::int64_t>((bytes + mebibyte - 1) / mebibyte, 1 << 30));
}

} // namespace orrisweave
