#pragma once

#include "app/management/channel_manager_alert_presenting.h"

#include <QString>
#include <exception>
#include <optional>

namespace orrisweave {

// Shows an error as an alert on the main window: its description as the message, its recovery
// suggestion (if any) as the informative text, and one "OK" button. Without a presenter or a
// window, logs "Channel installation error: <description>" instead.
void presentErrorAlert(ChannelManagerAlertPresenting* presenter, const QString& description,
                       const std::optional<QString>& suggestion);
// The same for a thrown error; a TaskCancelledError (work given up on purpose) shows nothing.
void presentErrorAlert(ChannelManagerAlertPresenting* presenter, const std::exception_ptr& error);

} // namespace orrisweave
