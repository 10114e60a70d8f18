// orrisweave-generate-manifest: writes a large valid Channel manifest, the same bytes every time.
//
//   orrisweave-generate-manifest [--records N] [--collections N] [--placements N] [--depth N]
//                                [--object-types N] [--optional-every N] [--bytes N]
//                                [--version N] [--most-records] FILE
//   orrisweave-generate-manifest --adversarial SHAPE [--bytes N] FILE
//
// The defaults fill 16 MiB and reach the limits on collections (10,000), placements (100,000)
// and depth (256) in schema version 9; --most-records starts instead from 50,000 records. Later
// options change the starting shape. --adversarial writes a manifest of one of the shapes that
// make work grow faster than the bytes for a careless checker (event-views, event-addresses,
// choice-options, event-type-options, post-addresses, post-schemas, foreign-time-zone,
// download-views, map-views),
// of exactly --bytes bytes (16 MiB by default). FILE "-" writes to standard output; the
// Content-Type to serve it with goes to standard error.

#include "tools/adversarial_manifest.h"
#include "tools/manifest_generator.h"

#include <QFile>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace orrisweave;

namespace {

constexpr const char* kUsage =
    "usage: orrisweave-generate-manifest [--records N] [--collections N] [--placements N]\n"
    "           [--depth N] [--object-types N] [--optional-every N] [--bytes N] [--version N]\n"
    "           [--most-records] FILE\n"
    "       orrisweave-generate-manifest --adversarial SHAPE [--bytes N] FILE\n";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "orrisweave-generate-manifest: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

template <typename T> bool parseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

} // namespace

int main(int argc, char** argv) {
    ManifestShape shape;
    std::optional<AdversarialShape> adversarial;
    std::string path;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--most-records") {
            shape = ManifestShape::mostRecords();
            continue;
        }
        if (argument.rfind("--", 0) != 0) {
            if (!path.empty()) {
                return usageError("only one FILE may be given");
            }
            path = argument;
            continue;
        }
        if (i + 1 == arguments.size()) {
            return usageError(argument + " needs a value");
        }
        const std::string_view value = arguments[++i];
        bool parsed = false;
        if (argument == "--adversarial") {
            adversarial = adversarialShapeNamed(value);
            if (!adversarial) {
                return usageError("unknown adversarial shape " + std::string(value));
            }
            continue;
        }
        if (argument == "--records") {
            parsed = parseNumber(value, shape.records);
        } else if (argument == "--collections") {
            parsed = parseNumber(value, shape.collections);
        } else if (argument == "--placements") {
            parsed = parseNumber(value, shape.placements);
        } else if (argument == "--depth") {
            parsed = parseNumber(value, shape.depth);
        } else if (argument == "--object-types") {
            parsed = parseNumber(value, shape.objectTypes);
        } else if (argument == "--optional-every") {
            parsed = parseNumber(value, shape.optionalFieldsEvery);
        } else if (argument == "--bytes") {
            parsed = parseNumber(value, shape.targetBytes);
        } else if (argument == "--version") {
            parsed = parseNumber(value, shape.schemaVersion);
        } else {
            return usageError("unknown option " + argument);
        }
        if (!parsed) {
            return usageError(argument + " takes a whole number");
        }
    }
    if (path.empty()) {
        return usageError("no FILE given");
    }
    QByteArray manifest;
    try {
        manifest = adversarial ? generateAdversarialManifest(*adversarial, shape.targetBytes)
                               : generateManifest(shape);
    } catch (const std::invalid_argument& error) {
        return usageError(error.what());
    }
    QFile file;
    const bool opened = path == "-" ? file.open(stdout, QIODevice::WriteOnly)
                                    : (file.setFileName(QString::fromLocal8Bit(path.c_str())),
                                       file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (!opened || file.write(manifest) != manifest.size() || !file.flush()) {
        std::fprintf(stderr, "orrisweave-generate-manifest: cannot write %s: %s\n", path.c_str(),
                     file.errorString().toLocal8Bit().constData());
        return 1;
    }
    const QString contentType =
        adversarial ? adversarialManifestContentType() : generatedManifestContentType(shape);
    std::fprintf(stderr, "%s\n", contentType.toUtf8().constData());
    return 0;
}
