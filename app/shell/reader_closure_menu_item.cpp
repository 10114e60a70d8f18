/*
 * Ties the action's triggered signal to a stored handler, so choosing the item and calling
 * invoke() do the same; an empty handler does nothing.
 */
#include "app/shell/reader_closure_menu_item.h"

namespace orrisweave {

ReaderClosureMenuItem::ReaderClosureMenuItem(const QString& title, std::function<void()> handler,
                                             QObject* parent)
    : QAction(title, parent), handler_(std::move(handler)) {
    connect(this, &QAction::triggered, this, &ReaderClosureMenuItem::invoke);
}

void ReaderClosureMenuItem::invoke() {
    if (handler_) {
        handler_();
    }
}

} // namespace orrisweave
