#include "app/reading-views/web_page_accessibility.h"

#include <QtGlobal>

namespace orrisweave {

namespace {

constexpr char accessibilityVariable[] = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

} // namespace

void enableWebPageAccessibility() {
    // The engine only asks whether the variable is there, not what it holds.
    if (!qEnvironmentVariableIsSet(accessibilityVariable)) {
        qputenv(accessibilityVariable, "1");
    }
}

} // namespace orrisweave
