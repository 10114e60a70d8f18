#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace orrisweave {

// Valid manifests shaped so that a checker whose work is not linear in the size of the manifest
// does far more than the bytes suggest: many views over one collection, long addresses placed
// many times, one choice field with many options, many post schemas, an event zone that only a
// zone file names. Each shape grows in every dimension that such a checker would multiply.
enum class AdversarialShape {
    // Events views over one collection of Event records with 1 KiB image addresses.
    eventViews,
    // One Events view over many placements of eight Event records whose image addresses grow
    // with the manifest.
    eventAddresses,
    // Records whose choice value is one of the many options of their field.
    choiceOptions,
    // Event records whose event type is one of the many options of their Event type.
    eventTypeOptions,
    // Publication views over many placements of four posts whose image addresses grow with the
    // manifest.
    postAddresses,
    // Publication views beside many "post" object types of 256 fields each.
    postSchemas,
    // Events views over Event records in "Etc/GMT+5", which a zone file names but Qt's list of
    // zones does not.
    foreignTimeZone,
    // Downloads views with four different bindings over records of a 255-field type whose bound
    // fields come last.
    downloadViews,
    // Map views over one collection of Map Pin records.
    mapViews,
};

// Every shape, in declaration order.
const std::vector<AdversarialShape>& adversarialShapes();
// "event-views", "event-addresses", "choice-options", "event-type-options", "post-addresses",
// "post-schemas", "foreign-time-zone", "download-views", "map-views".
const char* adversarialShapeName(AdversarialShape shape);
std::optional<AdversarialShape> adversarialShapeNamed(std::string_view name);

// A valid schema version 9 manifest of the shape with exactly `bytes` bytes, the same bytes every
// time. A shape with many views has one per 4 KiB (at least one, at most 100); the rest grows with
// the size, so twice the bytes hold twice the records, placements, options or address text.
// Throws std::invalid_argument when `bytes` is too small for the shape.
QByteArray generateAdversarialManifest(AdversarialShape shape, qsizetype bytes);

// The Content-Type that goes with these manifests.
QString adversarialManifestContentType();

} // namespace orrisweave
