/*
 * Turns a caught error into an alert, or into a log line when no window can carry one. The
 * exception overload only sorts errors by type and passes the resulting texts to the text
 * overload, which alone chooses between alert and log.
 */
#include "app/management/error_alert.h"

#include "app/management/error_description.h"
#include "core/model/described_error.h"
#include "core/model/task_cancelled_error.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace orrisweave {

void presentErrorAlert(ChannelManagerAlertPresenting* presenter, const QString& description,
                       const std::optional<QString>& suggestion) {
    if (presenter && presenter->hasWindow()) {
        presenter->presentAlert({description, suggestion.value_or(QString()), {u"OK"_s}}, {});
        return;
    }
    // Only the description is logged; a recovery suggestion is dropped on this path.
    qWarning("Channel installation error: %s", qUtf8Printable(description));
}

void presentErrorAlert(ChannelManagerAlertPresenting* presenter, const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const TaskCancelledError&) {
        // Given up on purpose (the library's loading, when the reader is asked to end): there is
        // nothing to tell.
    } catch (const DescribedError& described) {
        presentErrorAlert(presenter, described.errorDescription(), described.recoverySuggestion());
    } catch (...) {
        presentErrorAlert(presenter, errorDescription(error), std::nullopt);
    }
}

} // namespace orrisweave
