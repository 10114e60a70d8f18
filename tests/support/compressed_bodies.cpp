#include "tests/support/compressed_bodies.h"

#include <QtEndian>
#include <stdexcept>
#include <zlib.h>

namespace orrisweave::test_support {

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// A gzip member header: deflate, no name, no time, unknown system.
const QByteArray gzipHeader = QByteArray::fromHex("1f8b0800000000000203");

QByteArray gzipTrailer(uLong crc, qint64 inflatedBytes) {
    QByteArray trailer(8, Qt::Uninitialized);
    qToLittleEndian(quint32(crc), trailer.data());
    qToLittleEndian(quint32(quint64(inflatedBytes) & 0xffffffffu), trailer.data() + 4);
    return trailer;
}

// Raw deflate of `input` at the highest level, ended by `flush`.
QByteArray rawDeflate(const QByteArray& input, int flush) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    QByteArray output(qsizetype(deflateBound(&stream, uLong(input.size())) + 64),
                      Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, flush);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result == Z_STREAM_ERROR || stream.avail_in != 0) {
        throw std::runtime_error("deflate failed");
    }
    output.truncate(written);
    return output;
}

} // namespace

QByteArray gzipped(const QByteArray& bytes) {
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                            uInt(bytes.size()));
    return gzipHeader + rawDeflate(bytes, Z_FINISH) + gzipTrailer(crc, bytes.size());
}

QByteArray gzipBombOfZeros(qint64 inflatedBytes) {
    if (inflatedBytes <= 0 || inflatedBytes % mebibyte != 0) {
        throw std::invalid_argument("gzipBombOfZeros takes whole mebibytes");
    }
    // A full flush ends the deflate blocks of one mebibyte on a byte boundary with nothing
    // referring back past it, so the same blocks may follow one another any number of times.
    const QByteArray zeros(mebibyte, '\0');
    const QByteArray block = rawDeflate(zeros, Z_FULL_FLUSH);
    const QByteArray finalBlock = rawDeflate({}, Z_FINISH);
    const qint64 count = inflatedBytes / mebibyte;
    const uLong blockCrc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.constData()),
              uInt(zeros.size()));
    uLong crc = crc32(0, nullptr, 0);
    QByteArray stream = gzipHeader;
    stream.reserve(gzipHeader.size() + block.size() * count + finalBlock.size() + 8);
    for (qint64 index = 0; index < count; ++index) {
        stream += block;
        crc = crc32_combine(crc, blockCrc, z_off_t(mebibyte));
    }
    return stream + finalBlock + gzipTrailer(crc, inflatedBytes);
}

} // namespace orrisweave::test_support
