#pragma once

#include "app/shell/reader_application_delegate.h"
#include "core/network/transfer_configuration.h"

#include <QSettings>
#include <memory>

namespace orrisweave {

class ChannelManagerAlertPresenting;
class ReaderDownloadService;

// The services the window's parts share. They are made before the window and outlive it.
struct ReaderWindowServices {
    std::shared_ptr<QSettings> preferences;
    ReaderDownloadService* downloadService = nullptr;
    // The main window's alerts, for the bootstrap.
    ChannelManagerAlertPresenting* alerts = nullptr;
    // Where every transfer of the interfaces starts from.
    ChannelTransferConfiguration transfer;
};

// The reader window's parts as the application runs them: the sidebar, the content area with
// every interface registered (each made when first shown), the toolbar over the content area's
// interfaces and the downloads, and the application bootstrap.
ReaderApplicationParts makeReaderWindowParts(const ReaderWindowServices& services);

} // namespace orrisweave
