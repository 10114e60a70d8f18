/*
 * Copies each alert's texts and button titles into a ReaderAlert and shows it on the window,
 * passing the pressed button's index back to the caller. When the window is gone, presentAlert
 * returns without calling `answered`.
 */
#include "app/shell/reader_window_alert_presenter.h"

#include "app/shell/reader_sheets.h"

namespace orrisweave {

bool ReaderWindowAlertPresenter::hasAttachedSheet() const {
    return orrisweave::hasAttachedSheet(window_);
}

void ReaderWindowAlertPresenter::presentAlert(const ChannelManagerAlert& alert,
                                              std::function<void(int buttonIndex)> answered) {
    if (!window_) {
        return;
    }
    ReaderAlert readerAlert;
    readerAlert.messageText = alert.messageText;
    readerAlert.informativeText = alert.informativeText;
    readerAlert.buttonTitles = alert.buttons;
    orrisweave::presentAlert(window_, readerAlert, [answered = std::move(answered)](int index) {
        if (answered) {
            answered(index);
        }
    });
}

} // namespace orrisweave
