/*
 * Builds each download failure through a named factory over one private constructor, and words it
 * from the stored case. Only httpStatus carries a caller's number; the others store 0, so two
 * errors of such a case compare equal.
 */
#include "core/network/download_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

ChannelDownloadError::ChannelDownloadError(Case errorCase, int statusCode)
    : case_(errorCase), statusCode_(statusCode) {}

ChannelDownloadError ChannelDownloadError::httpStatus(int statusCode) {
    return ChannelDownloadError(Case::httpStatus, statusCode);
}

ChannelDownloadError ChannelDownloadError::tooManyRedirects() {
    return ChannelDownloadError(Case::tooManyRedirects, 0);
}

ChannelDownloadError ChannelDownloadError::destinationChanged() {
    return ChannelDownloadError(Case::destinationChanged, 0);
}

QString ChannelDownloadError::errorDescription() const {
    switch (case_) {
    case Case::httpStatus:
        return u"The file server returned HTTP "_s + QString::number(statusCode_) + u'.';
    case Case::tooManyRedirects:
        return u"The file server redirected too many times."_s;
    case Case::destinationChanged:
        return u"The destination changed during the download. Choose it again to confirm "
               u"replacement."_s;
    }
    // Reached only when case_ holds no named enumerator; without a default label, compilers can
    // warn about an unhandled new case.
    return {};
}

} // namespace orrisweave
