#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace orrisweave::test_support {

// `bytes` as a gzip stream ("Content-Encoding: gzip"), compressed as tightly as zlib can.
QByteArray gzipped(const QByteArray& bytes);

// A gzip stream that inflates to `inflatedBytes` zero bytes while taking about a thousandth of
// that on the wire: a compression bomb. Built in well under a second without ever holding the
// inflated bytes. `inflatedBytes` must be a multiple of 1 MiB.
QByteArray gzipBombOfZeros(qint64 inflatedBytes);

} // namespace orrisweave::test_support
