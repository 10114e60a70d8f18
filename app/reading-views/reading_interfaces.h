#pragma once

#include "app/collections/reader_image_loading.h"
#include "app/shell/content_interface.h"
#include "core/network/transfer_configuration.h"

#include <QSettings>
#include <memory>

namespace orrisweave {

// Registers Publication and Content Page with the content area. Publication shows nothing without
// a reading presentation; Content Page needs none. Each gets its own article cache over the
// default article folder. `preferences` is the reader preferences store, `imageLoader` the
// process's shared image loader (for the post rows) and `transfer` the start of every article
// transfer.
void registerReadingInterfaces(ContentInterfaceRegistry& registry,
                               std::shared_ptr<QSettings> preferences,
                               std::shared_ptr<ReaderImageLoading> imageLoader,
                               ChannelTransferConfiguration transfer = {});

} // namespace orrisweave
