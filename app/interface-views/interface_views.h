#pragma once

#include "app/collections/reader_image_loading.h"
#include "app/shell/content_interface.h"

#include <QSettings>
#include <functional>
#include <memory>

namespace orrisweave {

class ReaderDownloadService;

// Registers the Home page, Downloads, Events and Map with the content area. Downloads and Events
// show nothing without a reading presentation; Home and Map need none. `downloadService` is the
// window's download service and must outlive the interfaces; `makePreferences` makes a reader
// preferences store (Events keeps its divider there); `imageLoader` is the process's shared
// image loader (Home's icon, Events' images).
void registerInterfaceViews(ContentInterfaceRegistry& registry,
                            ReaderDownloadService& downloadService,
                            std::function<std::unique_ptr<QSettings>()> makePreferences,
                            std::shared_ptr<ReaderImageLoading> imageLoader);

} // namespace orrisweave
