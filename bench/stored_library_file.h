#pragma once

#include "core/library/installation_file.h"
#include "core/library/installed_channel.h"
#include "tools/manifest_generator.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace orrisweave::bench {

// A Channel of `bytes` bytes (100 KB or less): a record per 512 bytes (200 for 100 KB) in 16
// collections 5 deep, in 5 object types, padded to the size.
ManifestShape smallChannelShape(qsizetype bytes);

// A generated manifest given the `index`-th Channel identity, installed as an installation
// would have left it, with a saved location in its Browse view.
InstalledChannel generatedInstalledChannel(const QByteArray& generated, const QString& contentType,
                                           int index);

// The generated manifest carrying the `index`-th Channel identity.
QByteArray generatedManifestWithIndex(QByteArray generated, int index);

// `count` Channels of one shape.
struct GeneratedChannels {
    ManifestShape shape;
    int count = 0;
};

// A storage file holding the groups' Channels, each followed, in index order over all groups,
// the first one's Browse view being read. With no Channels it is an empty library whose starter
// Channels are no longer due.
InstallationFile generatedLibraryFile(const std::vector<GeneratedChannels>& groups);
InstallationFile generatedLibraryFile(const ManifestShape& shape, int channels);

// The large library of the whole-application benchmarks: two 16 MiB Channels of 50,000 records
// (indexes 0 and 1, the first one being read) and 100 Channels of about 50 KB.
InstallationFile largeLibraryFile();

} // namespace orrisweave::bench
