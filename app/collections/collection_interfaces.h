#pragma once

#include "app/collections/reader_image_loading.h"
#include "app/shell/content_interface.h"

#include <QSettings>
#include <memory>

namespace orrisweave {

// Registers Bookmarks and Browse with the content area. Both show nothing without a reading
// presentation. `preferences` is the reader preferences store (Bookmarks keeps its divider
// there); `imageLoader` is the process's shared image loader, for the rows and the detail pane.
void registerCollectionInterfaces(ContentInterfaceRegistry& registry,
                                  std::shared_ptr<QSettings> preferences,
                                  std::shared_ptr<ReaderImageLoading> imageLoader);

} // namespace orrisweave
