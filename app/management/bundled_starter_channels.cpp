/*
 * Turns the starter catalog and the manifest files beside it into StarterChannel values. load
 * registers the compiled-in resources and checks that the folder exists, loadCatalog decodes the
 * whole catalog and then checks its version, and makeStarterChannel reads the manifest of one
 * entry. The decoding helpers pass a JSON path along, so that an error names the member it arose
 * at. Manifest bytes are handed on as read, without being decoded here.
 */
#include "app/management/bundled_starter_channels.h"

#include "core/model/client_limits.h"
#include "core/model/contract_error.h"
#include "core/model/file_error.h"
#include "core/model/json_decoding_error.h"
#include "core/model/json_object_reader.h"
#include "core/model/strict_json_scanner.h"

#include <QDir>
#include <QFile>
#include <cerrno>

using namespace Qt::StringLiterals;

// Resources of a static library are registered by hand, once, before they are read.
static void initializeStarterResources() {
    // The macro declares the resource's initializer where it stands, so this function has to stay
    // outside every namespace; within one the name would not link.
    Q_INIT_RESOURCE(starter);
}

namespace orrisweave::BundledStarterChannels {
namespace {

const QString catalogName = u"StarterChannels.json"_s;

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Every failed opening that is not a permission error is reported as a missing file.
        const int code = file.error() == QFileDevice::PermissionsError ? EACCES : ENOENT;
        throw FileError::fromPOSIX(code, FileError::Operation::reading, path);
    }
    return file.readAll();
}

ChannelURL decodeURL(const JSONObjectReader& reader, QStringView key, const QString& text) {
    const std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, reader.memberPath(key),
                                u"an absolute URL"_s);
    }
    return *url;
}

Entry decodeEntry(const JSONValue& value, const QString& path) {
    const JSONObjectReader reader(value, path);
    // Braces evaluate left to right, so an entry with several bad members reports the first of id,
    // installURL, manifest and contentType; the optional manifestURL is looked at last.
    Entry entry{reader.uuid(u"id"), decodeURL(reader, u"installURL", reader.string(u"installURL")),
                std::nullopt, reader.string(u"manifest"), reader.string(u"contentType")};
    if (const std::optional<QString> manifestURL = reader.optionalString(u"manifestURL")) {
        entry.manifestURL = decodeURL(reader, u"manifestURL", *manifestURL);
    }
    return entry;
}

Catalog decodeCatalog(const QByteArray& bytes) {
    JSONValue document;
    try {
        // A document the scanner refuses becomes a decoding error at the root path, the same type
        // that a malformed URL member gives.
        document =
            checkJSONDocument(bytes, ChannelClientLimits::standard().maximumJSONNestingDepth);
    } catch (const ChannelContractError& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, u"$"_s,
                                error.errorDescription());
    }
    const JSONObjectReader reader(document, u"$"_s);
    Catalog catalog{reader.integer(u"version"), {}};
    const JSONValue channels = reader.array(u"channels");
    const QString channelsPath = reader.memberPath(u"channels");
    for (qsizetype index = 0; index < channels.size(); ++index) {
        catalog.channels.push_back(
            decodeEntry(channels.at(index), jsonElementPath(channelsPath, index)));
    }
    return catalog;
}

// The extension as a file name splits: after the last ".", unless that dot starts the name.
QStringView pathExtension(QStringView name) {
    // "news.json" has its dot at 4 and gives "json"; ".json" has it at 0 and "news" at -1, and
    // both give an empty view.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QStringView();
}

// Without a slash or backslash the name stays directly in the catalog's folder, and the catalog
// cannot name itself as a manifest. Case counts: "news.JSON" is refused.
bool isAcceptableManifestName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           pathExtension(name) == u"json" && name != catalogName;
}

} // namespace

CatalogError::CatalogError(Case errorCase, std::int64_t version, QString name)
    : case_(errorCase), version_(version), name_(std::move(name)) {}

CatalogError CatalogError::unsupportedVersion(std::int64_t version) {
    return CatalogError(Case::unsupportedVersion, version, {});
}

CatalogError CatalogError::invalidManifestName(QString name) {
    return CatalogError(Case::invalidManifestName, 0, std::move(name));
}

CatalogError CatalogError::missingResources() {
    return CatalogError(Case::missingResources, 0, {});
}

QString CatalogError::errorDescription() const {
    switch (case_) {
    case Case::unsupportedVersion:
        return u"Unsupported Starter Channels catalog version: "_s + QString::number(version_) +
               u"."_s;
    case Case::invalidManifestName:
        return u"Starter Channel manifest must be a JSON filename: "_s + name_ + u"."_s;
    case Case::missingResources:
        return u"The bundled Starter Channels catalog is missing."_s;
    }
    return {};
}

std::vector<StarterChannel> load(const QString& resourceFolder) {
    initializeStarterResources();
    // An empty path is refused by itself, since QDir takes it for the current directory, which
    // would exist.
    if (resourceFolder.isEmpty() || !QDir(resourceFolder).exists()) {
        throw CatalogError::missingResources();
    }
    return loadCatalog(resourceFolder);
}

std::vector<StarterChannel> loadCatalog(const QString& folder) {
    const Catalog catalog = decodeCatalog(readWholeFile(QDir(folder).filePath(catalogName)));
    // The entries are already decoded here, so a version 2 catalog with a malformed entry fails as
    // a decoding error, not as an unsupported version.
    if (catalog.version != 1) {
        throw CatalogError::unsupportedVersion(catalog.version);
    }
    std::vector<StarterChannel> starters;
    starters.reserve(catalog.channels.size());
    for (const Entry& entry : catalog.channels) {
        starters.push_back(makeStarterChannel(entry, folder));
    }
    return starters;
}

StarterChannel makeStarterChannel(const Entry& entry, const QString& folder) {
    // Checked before the path is built, so a refused name is never opened.
    if (!isAcceptableManifestName(entry.manifest)) {
        throw CatalogError::invalidManifestName(entry.manifest);
    }
    return StarterChannel(entry.id, entry.installURL, entry.manifestURL, entry.contentType,
                          readWholeFile(QDir(folder).filePath(entry.manifest)));
}

} // namespace orrisweave::BundledStarterChannels
