#pragma once

class QProcess;

namespace orrisweave::test_support {

// Ends a server a test started for itself (a display, a bus, a window manager): SIGTERM, and
// SIGKILL when it has not ended within five seconds.
void stopHelperProcess(QProcess& process);

} // namespace orrisweave::test_support
