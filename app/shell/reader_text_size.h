#pragma once

#include <QFont>

namespace orrisweave {

// Reader text sizes, in device-independent pixels. A reader text of base size S is drawn at S
// plus the amount, never negative, by which the user's body text (the application font) is
// larger than 13 pixels, so the reader grows with the desktop's text size but never shrinks
// below its designed sizes. Sizes are computed when a view is built.

// The pixel size of the application font as it is drawn.
int readerBodyTextSize();
int readerTextSize(int base, int bodyTextSize);
int readerTextSize(int base);

// The application font, regular weight, at the reader text size for `base`.
QFont readerFont(int base);

// The height of one line of reader text of base size `base`: ascent, descent and leading of its
// font, rounded up to a whole pixel. Row heights are derived from it, never from a laid-out row.
int readerLineHeight(int base);

} // namespace orrisweave
