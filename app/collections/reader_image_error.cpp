/*
 * Gives each refusal case a fixed sentence; the switch has no default, so compilers can warn about
 * an unhandled case, and a value outside the enum yields a null string.
 */
#include "app/collections/reader_image_error.h"

namespace orrisweave {

QString ReaderImageError::errorDescription() const {
    switch (case_) {
    case Case::response:
        return QStringLiteral("The server did not answer with an image.");
    case Case::tooLarge:
        return QStringLiteral("The image is larger than the reader accepts.");
    case Case::dimensions:
        return QStringLiteral("The image has more pixels than the reader accepts.");
    case Case::undecodable:
        return QStringLiteral("The image could not be decoded.");
    }
    return {};
}

} // namespace orrisweave
