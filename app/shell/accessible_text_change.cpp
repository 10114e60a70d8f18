/*
 * Compares the widget's present accessible text with the new one and calls the setter on a
 * difference, leaving equal text untouched.
 */
#include "app/shell/accessible_text_change.h"

#include <QWidget>

namespace orrisweave {

void changeAccessibleName(QWidget& widget, const QString& name) {
    if (widget.accessibleName() != name) {
        widget.setAccessibleName(name);
    }
}

void changeAccessibleDescription(QWidget& widget, const QString& description) {
    if (widget.accessibleDescription() != description) {
        widget.setAccessibleDescription(description);
    }
}

} // namespace orrisweave
