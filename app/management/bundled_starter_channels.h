#pragma once

#include "core/library/starter_channel.h"
#include "core/model/described_error.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace orrisweave {

// Reads the Channels the application ships for a first start: the catalog "StarterChannels.json"
// in a resource folder and the manifest file each entry names beside it. Keeps no state; every
// failure is thrown and nothing is returned in part.
namespace BundledStarterChannels {

// The folder compiled into the application.
inline const QString applicationResourceFolder = QStringLiteral(":/starter");

struct Entry {
    QUuid id;
    ChannelURL installURL;
    std::optional<ChannelURL> manifestURL;
    QString manifest;
    QString contentType;
};

struct Catalog {
    std::int64_t version = 0;
    std::vector<Entry> channels;
};

class CatalogError final : public DescribedError {
public:
    enum class Case { unsupportedVersion, invalidManifestName, missingResources };

    static CatalogError unsupportedVersion(std::int64_t version);
    static CatalogError invalidManifestName(QString name);
    static CatalogError missingResources();

    Case errorCase() const { return case_; }
    QString errorDescription() const override;

private:
    CatalogError(Case errorCase, std::int64_t version, QString name);

    Case case_;
    std::int64_t version_;
    QString name_;
};

// The application's starters, from `resourceFolder`; missingResources when there is no such
// folder.
std::vector<StarterChannel> load(const QString& resourceFolder = applicationResourceFolder);
// The catalog in `folder`: a file error when it cannot be read, JSONDecodingError when it does not
// decode, then unsupportedVersion, then each entry in file order.
std::vector<StarterChannel> loadCatalog(const QString& folder);
StarterChannel makeStarterChannel(const Entry& entry, const QString& folder);

} // namespace BundledStarterChannels
} // namespace orrisweave
