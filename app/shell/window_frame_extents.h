#pragma once

#include <QMargins>
#include <chrono>
#include <optional>

class QWindow;

namespace orrisweave {

// The frame an X11 window manager will draw round `window`, asked for before the window is
// mapped (the window manager then sets _NET_FRAME_EXTENTS on it), so that the window can be sized
// to fit its screen with its frame from the start. Waits up to `wait` for the answer. None
// without X11 or a window manager that offers the question, or without an answer in time. Main
// thread only; `window` must have its native window.
std::optional<QMargins> requestWindowFrameExtents(const QWindow& window,
                                                  std::chrono::milliseconds wait);

} // namespace orrisweave
