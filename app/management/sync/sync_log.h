#pragma once

#include <QLoggingCategory>

namespace orrisweave {

// Log lines of membership sync. They name records, zones and statuses, never a password.
Q_DECLARE_LOGGING_CATEGORY(syncLog)

} // namespace orrisweave
