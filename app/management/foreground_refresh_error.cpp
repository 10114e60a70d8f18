/*
 * Words a failed refresh of Channels from its case and failure lines.
 */
#include "app/management/foreground_refresh_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

QString ForegroundChannelRefreshError::errorDescription() const {
    switch (case_) {
    case Case::incomplete:
        return u"Some Channels could not be refreshed.\n\n"_s + lines_.join(u'\n');
    case Case::unavailable:
        return u"Refresh is unavailable right now. Try again later."_s;
    }
    // Without a default in the switch, compilers can warn when a new case is left out.
    return {};
}

} // namespace orrisweave
