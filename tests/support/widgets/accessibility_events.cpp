#include "tests/support/widgets/accessibility_events.h"

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace orrisweave::test_support {

// QAccessible::setActive only tells the observers; whether events are sent is the platform's
// state, which its bridge sets when a screen reader is there. Tests set it in the bridge's place.
void setAccessibilityActive(bool active) {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    if (QPlatformAccessibility* accessibility =
            integration != nullptr ? integration->accessibility() : nullptr) {
        accessibility->setActive(active);
    }
}

} // namespace orrisweave::test_support
