#pragma once

#include "core/model/keyed_value.h"

#include <QByteArrayView>

namespace orrisweave {

// The storage file's bytes read as a property list, with every refusal named as the storage
// file's: the bounds of PropertyListBounds, and, in the binary form, before anything is built,
// the lists and maps at the file's top level holding values of a kind the library never writes
// there (a list of Channels holding anything but records). Throws ChannelInstallationError
// invalidStorage, so that the file is reported as kept.
KeyedValue storedFileValue(QByteArrayView data);

} // namespace orrisweave
