#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace orrisweave {

// What a generated manifest holds. The defaults fill the reader's byte limit exactly and reach
// its collection, placement and depth limits: 16 MiB, 10,000 collections, 100,000 placements, a
// chain of collections 256 deep, and as many records as still fit (15,000). No manifest reaches
// every limit at once: 100,000 placements alone take 11 MB, so the record limit has a shape of
// its own (mostRecords).
struct ManifestShape {
    std::int64_t schemaVersion = 9;
    int records = 15'000;
    int collections = 10'000;
    // At least records + collections - 1: every record and every collection but the root is placed
    // once; the rest are further placements of records and external links.
    int placements = 100'000;
    // The longest chain of nested collections, counting its root; at most `collections`.
    int depth = 256;
    // Every type is used by some record; at most `records`.
    int objectTypes = 50;
    // Three records in this many carry the optional fields (numbers, dates, addresses); at
    // least 3.
    int optionalFieldsEvery = 4;
    // The exact size in bytes, reached by padding record texts; 0 for no padding. A shape that
    // needs more bytes than a non-zero target is refused.
    qsizetype targetBytes = 16 * 1024 * 1024;

    // 50,000 records with lean values, 2,000 collections 256 deep, one placement each, within
    // 16 MiB.
    static ManifestShape mostRecords() {
        ManifestShape shape;
        shape.records = 50'000;
        shape.collections = 2'000;
        shape.placements = shape.records + shape.collections - 1;
        shape.optionalFieldsEvery = 24;
        return shape;
    }
};

// A valid Channel manifest of the given shape: the same bytes for the same shape, every time.
// One Browse view opens the root, a Bookmarks view a section below it, and a Search view sits
// beside them; records use every field kind. Throws std::invalid_argument for a shape that no
// valid manifest has.
QByteArray generateManifest(const ManifestShape& shape);

// The Content-Type that goes with a generated manifest.
QString generatedManifestContentType(const ManifestShape& shape);

} // namespace orrisweave
