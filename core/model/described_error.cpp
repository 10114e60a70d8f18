/*
 * Renders the description into a member, so the returned pointer stays valid after the call.
 */
#include "core/model/described_error.h"

namespace orrisweave {

const char* DescribedError::what() const noexcept {
    try {
        utf8Description_ = errorDescription().toStdString();
    } catch (...) {
        return "error";
    }
    return utf8Description_.c_str();
}

} // namespace orrisweave
