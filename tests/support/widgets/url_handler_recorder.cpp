/*
 * Registers the recorder for its scheme until destruction; Qt calls openURL by name, so it must
 * stay an invokable slot.
 */
#include "tests/support/widgets/url_handler_recorder.h"

#include <QDesktopServices>

namespace orrisweave::test_support {

URLHandlerRecorder::URLHandlerRecorder(const QString& scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "openURL");
}

URLHandlerRecorder::~URLHandlerRecorder() {
    QDesktopServices::unsetUrlHandler(scheme_);
}

} // namespace orrisweave::test_support
