/*
 * Defines the logging category that membership sync writes its lines to.
 */
#include "app/management/sync/sync_log.h"

namespace orrisweave {

Q_LOGGING_CATEGORY(syncLog, "orrisweave.sync")

} // namespace orrisweave
