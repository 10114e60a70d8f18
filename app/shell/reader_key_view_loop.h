#pragma once

#include <vector>

class QWidget;

namespace orrisweave {

// The widget that Tab (`next`) or Shift+Tab moves the keyboard focus to from `from` in `window`,
// or null when the window has no place to stop at.
//
// The window's Tab order runs as the reader sees the window, not as its parts happened to be
// built: first the toolbar's controls from its leading edge, then everything else in the order
// of the window's focus chain (the sidebar, then the content area, whose interfaces join it as
// they are first shown). A widget is a stop when the widget it takes focus for (itself, or the
// end of its focus proxies) accepts focus from Tab and both are enabled and shown; a widget that
// hands its focus on stands at its own place, and the widget it hands to is visited there only.
// Forward and backward walk the same ring. A focused widget that is no stop itself (one that
// takes focus only from a click) is left for the stop that follows or precedes it.
QWidget* readerNextKeyView(const QWidget& window, const QWidget* from, bool next);

// Every stop of that ring, in Tab order.
std::vector<QWidget*> readerKeyViewStops(const QWidget& window);

// Marks `pane` as a part of the window of its own for F6, within the part that holds it: the
// list beside a detail, the detail, the posts beside an article, the article.
void markReaderPane(QWidget& pane);
bool isReaderPane(const QWidget& widget);

} // namespace orrisweave
