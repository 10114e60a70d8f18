#include "app/shell/reader_action_button.h"

namespace orrisweave {

ReaderActionButton::ReaderActionButton(const QString& title, std::function<void()> handler,
                                       QWidget* parent)
    : QPushButton(title, parent), handler_(std::move(handler)) {
    // Takes keyboard focus, by Tab, click or code, whatever the style's default for buttons.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, &ReaderActionButton::invoke);
}

void ReaderActionButton::invoke() {
    if (handler_) {
        handler_();
    }
}

} // namespace orrisweave
