#include "app/management/library_access_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

LibraryAccessError::LibraryAccessError(Reason reason, QString path, QString detail)
    : reason_(reason), path_(std::move(path)), detail_(std::move(detail)) {}

QString LibraryAccessError::errorDescription() const {
    switch (reason_) {
    case Reason::unreadableFolder:
        return u"Orrisweave’s library folder %1 can’t be read (%2)."_s.arg(path_, detail_);
    case Reason::unreadableFile:
        return u"Orrisweave’s library file %1 can’t be read (%2)."_s.arg(path_, detail_);
    case Reason::danglingFileLink:
        return u"Orrisweave’s library file %1 points to %2, which doesn’t exist."_s.arg(path_,
                                                                                        detail_);
    }
    return {};
}

QString plainReason(int posixCode) {
    switch (posixCode) {
    case EACCES:
    case EPERM:
        return u"permission denied"_s;
    case EROFS:
        return u"the disk is read-only"_s;
    case EEXIST:
    case ENOTDIR:
        return u"a file is in the way"_s;
    case ENOSPC:
    case EDQUOT:
        return u"there isn’t enough space"_s;
    default:
        // The fixed English text, unlike strerror's, which follows the locale.
        if (const char* text = ::strerrordesc_np(posixCode)) {
            return QString::fromUtf8(text).toLower();
        }
        return u"error %1"_s.arg(posixCode);
    }
}

} // namespace orrisweave
