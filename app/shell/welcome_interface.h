#pragma once

namespace orrisweave {

class ContentViewController;

// Registers the welcome page with the content area. Its browse action selects the directory on
// the content area's channel manager; its add action runs the content area's add-Channel action;
// its links open with the content area's link opener. The page keeps its choices in the reader
// preferences.
void registerWelcomeInterface(ContentViewController& contentArea);

} // namespace orrisweave
