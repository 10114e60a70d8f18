#pragma once

#include "app/shell/content_interface.h"
#include "core/model/channel_url.h"
#include "core/network/transfer_configuration.h"

#include <QSettings>
#include <functional>
#include <memory>

namespace orrisweave {

// Registers with the content area the Search interface (views of kind "search") and the Channel
// directory page. Each interface is made on first need and kept.
//
// - Search: every show attaches the session Channel management keeps for the shown view (none
//   for a view without a usable search endpoint).
// - Directory: its client reaches the directory at `channelDirectoryOrigin(*preferences)` (the
//   test variable, the setting or the product's site), read once here, over `transfer` (tests
//   make it trust their own server). Every show starts a search when neither a page nor a load
//   is there; `addChannel` receives the manifest address of the Channel the user adds and opens
//   the add-Channel dialog with it. Its interface is also the toolbar's ReaderToolbarDirectory.
void registerSearchInterfaces(ContentInterfaceRegistry& registry,
                              const std::shared_ptr<QSettings>& preferences,
                              std::function<void(ChannelURL)> addChannel,
                              ChannelTransferConfiguration transfer = {});

} // namespace orrisweave
