/*
 * Words a library access error by putting the path and the detail into the sentence its reason
 * selects.
 */
#include "app/management/library_access_error.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

LibraryAccessError::LibraryAccessError(Reason reason, QString path, QString detail)
    : reason_(reason), path_(std::move(path)), detail_(std::move(detail)) {}

QString LibraryAccessError::errorDescription() const {
    switch (reason_) {
    case Reason::unreadableFolder:
        // One arg call fills both places in a single pass, so a path that itself contains "%2"
        // stays intact; chained calls would put the detail into it.
        return u"Orrisweave’s library folder %1 can’t be read (%2)."_s.arg(path_, detail_);
    case Reason::unreadableFile:
        return u"Orrisweave’s library file %1 can’t be read (%2)."_s.arg(path_, detail_);
    case Reason::danglingFileLink:
        return u"Orrisweave’s library file %1 points to %2, which doesn’t exist."_s.arg(path_,
                                                                                        detail_);
    }
    return {};
}

} // namespace orrisweave
