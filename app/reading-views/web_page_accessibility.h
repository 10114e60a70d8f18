#pragma once

namespace orrisweave {

// Lets the web engine hand the pages' accessibility trees (headings, paragraphs, links) to the
// desktop's screen readers. On Linux the engine keeps its renderers' accessibility off unless
// QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set when it starts; with it set, a renderer builds
// its tree only while assistive technology is active, so without one a page costs nothing
// more. Must run before the QApplication is made; a value already in the environment is kept.
void enableWebPageAccessibility();

} // namespace orrisweave
