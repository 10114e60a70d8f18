#pragma once

#include <QIcon>

namespace orrisweave {

// The Downloads button's symbol.
QIcon downloadsIcon();
// The same symbol with a red badge in its lower right corner: a download failed since the
// transfer list was last seen.
QIcon failedDownloadsIcon();

} // namespace orrisweave
