#pragma once

#include <QString>
#include <Qt>
#include <optional>

class QFontMetricsF;
class QPainter;
class QRectF;

namespace orrisweave {

// One line of text drawn the way a reader of its script reads it: a name in Arabic or Hebrew is
// laid out right to left from the right edge, and a text too long for its room loses its logical
// end, where the ellipsis then stands (on the left of a right-to-left text).

// The direction `text` reads in, from its first letter of a strong direction (left to right
// when it has none).
Qt::LayoutDirection textDirection(const QString& text);

// `text` whole when it is at most `width` pixels wide, else its start and an ellipsis.
QString elidedLine(const QString& text, const QFontMetricsF& metrics, qreal width);

// Draws `text` on one line in `area`, centred vertically, in the direction of its own script,
// elided at its end when it does not fit, from the edge its direction starts at, or the edge
// `edge` starts at when given (so lines in different scripts can share one). With the painter's
// font and pen.
void drawTextLine(QPainter& painter, const QRectF& area, const QString& text,
                  std::optional<Qt::LayoutDirection> edge = std::nullopt);

} // namespace orrisweave
