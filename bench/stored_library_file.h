#pragma once

#include "core/library/installation_file.h"
#include "core/library/installed_channel.h"
#include "tools/manifest_generator.h"

#include <QByteArray>
#include <QString>

namespace orrisweave::bench {

// A Channel of `bytes` bytes (100 KB or less): a record per 512 bytes (200 for 100 KB) in 16
// collections 5 deep, in 5 object types, padded to the size.
ManifestShape smallChannelShape(qsizetype bytes);

// A generated manifest given the `index`-th Channel identity, installed as an installation
// would have left it, with a saved location in its Browse view.
InstalledChannel generatedInstalledChannel(const QByteArray& generated, const QString& contentType,
                                           int index);

// A storage file holding `channels` Channels of the shape, each followed, in index order, the
// first one's Browse view being read. With no Channels it is an empty library whose starter
// Channels are no longer due.
InstallationFile generatedLibraryFile(const ManifestShape& shape, int channels);

} // namespace orrisweave::bench
