#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace orrisweave {

// An alert the manager asks the main window to show as a sheet.
struct ChannelManagerAlert {
    QString messageText;
    QString informativeText;
    // The buttons from the first (the default) on.
    QStringList buttons;
};

// What the channel manager needs of the main window for its alerts; the window implements it.
// Everything runs on the main thread.
class ChannelManagerAlertPresenting {
public:
    virtual ~ChannelManagerAlertPresenting() = default;

    // Whether the main window exists, so that a sheet can be shown on it.
    virtual bool hasWindow() const = 0;
    // Whether a sheet is attached to the main window now.
    virtual bool hasAttachedSheet() const = 0;
    // Shows the alert as a sheet on the main window; `answered`, when set, is called with the
    // index of the chosen button after the sheet has closed.
    virtual void presentAlert(const ChannelManagerAlert& alert,
                              std::function<void(int buttonIndex)> answered) = 0;

protected:
    ChannelManagerAlertPresenting() = default;
    ChannelManagerAlertPresenting(const ChannelManagerAlertPresenting&) = default;
    ChannelManagerAlertPresenting& operator=(const ChannelManagerAlertPresenting&) = default;
};

} // namespace orrisweave
