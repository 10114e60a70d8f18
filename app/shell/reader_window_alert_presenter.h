#pragma once

#include "app/management/channel_manager_alert_presenting.h"

#include <QPointer>
#include <QWidget>

namespace orrisweave {

// The channel manager's alerts as sheets on the main window, one after the other.
class ReaderWindowAlertPresenter final : public ChannelManagerAlertPresenting {
public:
    explicit ReaderWindowAlertPresenter(QWidget* window) : window_(window) {}

    bool hasWindow() const override { return !window_.isNull(); }
    bool hasAttachedSheet() const override;
    void presentAlert(const ChannelManagerAlert& alert,
                      std::function<void(int buttonIndex)> answered) override;

private:
    QPointer<QWidget> window_;
};

} // namespace orrisweave
