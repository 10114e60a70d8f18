#pragma once

#include <QString>

class QWidget;

namespace orrisweave {

// Set a widget's accessible name or description only when it differs from what the widget has:
// the toolkit's setters report a change to assistive tools each time, equal or not, and parts
// that are filled again on every pass would flood a screen reader with changes that are none.
void changeAccessibleName(QWidget& widget, const QString& name);
void changeAccessibleDescription(QWidget& widget, const QString& description);

} // namespace orrisweave
