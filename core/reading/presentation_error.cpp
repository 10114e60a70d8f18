#include "core/reading/presentation_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

QString ChannelPresentationError::errorDescription() const {
    // The generic text of an error without a message, numbered by its case.
    return u"The operation couldn\u2019t be completed. (ChannelPresentationError error "_s +
           QString::number(static_cast<int>(case_)) + u".)"_s;
}

} // namespace orrisweave
