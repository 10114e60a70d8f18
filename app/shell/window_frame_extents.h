#pragma once

#include <QMargins>
#include <QString>
#include <chrono>
#include <optional>

class QWindow;

namespace orrisweave {

// The frame an X11 window manager will draw round `window`, asked for before the window is
// mapped (the window manager then sets _NET_FRAME_EXTENTS on it), so that the window can be sized
// to fit its screen with its frame from the start. Zero margins where no window manager runs on
// the display, even where one that has exited left its properties on the root window: nothing
// will frame the window. None where the frame cannot be known: another window system, or a
// window manager that does not offer the question or does not answer it within `wait` (some
// list it and never answer). Waits, at most `wait`, only where a running window manager offers
// the question.
// Main thread only; `window` must have its native window.
std::optional<QMargins> requestWindowFrameExtents(const QWindow& window,
                                                  std::chrono::milliseconds wait);

// The name the X11 window manager running on `window`'s display gives itself ("Openbox",
// "Mutter", "GNOME Shell", ...); none where none runs, it gives no name, or the display is not
// X11's. Main thread only; `window` must have its native window.
std::optional<QString> runningWindowManagerName(const QWindow& window);

} // namespace orrisweave
