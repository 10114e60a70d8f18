/*
 * Supplies the text of a navigation error without reading its case or placement.
 */
#include "core/reading/reader_navigation_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

QString ChannelReaderNavigationError::errorDescription() const {
    return u"This item is not available in the current collection."_s;
}

} // namespace orrisweave
