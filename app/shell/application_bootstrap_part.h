#pragma once

#include "app/shell/reader_application_delegate.h"

#include <memory>

namespace orrisweave {

class ChannelManagerAlertPresenting;

// The application's bootstrap (ChannelApplicationBootstrap with the starter catalog compiled
// into the reader) as the start-up's part: made for the context's manager and environment, with
// its alerts going to `alerts` (the main window's), which must outlive it.
std::unique_ptr<ReaderApplicationBootstrapping>
makeApplicationBootstrapPart(const ReaderBootstrapContext& context,
                             ChannelManagerAlertPresenting* alerts);

} // namespace orrisweave
