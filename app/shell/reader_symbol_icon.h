#pragma once

#include <QIcon>
#include <QString>

namespace orrisweave {

// The icon-theme symbol `name`; where the desktop's theme lacks it, the widget style's image of
// the same meaning, so a control never ends up blank. Null only for a name with neither.
QIcon readerSymbolIcon(const QString& name);

} // namespace orrisweave
