/*
 * Supplies the fixed English text that describes a cancelled task.
 */
#include "core/model/task_cancelled_error.h"

namespace orrisweave {

QString TaskCancelledError::errorDescription() const {
    return QStringLiteral("The operation was cancelled.");
}

} // namespace orrisweave
