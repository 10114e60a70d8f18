#pragma once

#include "app/shell/content_interface.h"

#include <QPointer>
#include <QWidget>

namespace orrisweave {

// The part every interface adapter shares: it holds one controller widget, hands it to the content
// area and forwards deactivation. The widget is the adapter's until the content area embeds it
// (gives it a parent), so an adapter dropped before that deletes it; afterwards the content area
// owns it, and an adapter whose widget has gone does nothing.
template <typename Controller> class ControllerContentInterface : public ContentInterface {
public:
    explicit ControllerContentInterface(Controller* controller) : controller_(controller) {}
    ~ControllerContentInterface() override {
        if (controller_ && controller_->parent() == nullptr) {
            delete controller_.data();
        }
    }
    ControllerContentInterface(const ControllerContentInterface&) = delete;
    ControllerContentInterface& operator=(const ControllerContentInterface&) = delete;

    QWidget* widget() override { return controller_.data(); }
    void deactivateSurface() override {
        if (controller_) {
            controller_->deactivateSurface();
        }
    }

    // Null once the content area has deleted the widget.
    Controller* controller() const { return controller_.data(); }

private:
    QPointer<Controller> controller_;
};

} // namespace orrisweave
