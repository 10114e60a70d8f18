/*
 * Blocks the caller for about ten seconds at most: five after terminate, five after kill.
 */
#include "tests/support/helper_process.h"

#include <QProcess>

namespace orrisweave::test_support {

void stopHelperProcess(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace orrisweave::test_support
