#pragma once

#include <QColor>
#include <span>

namespace orrisweave {

// Colour contrast as WCAG 2 measures it (relative luminance of sRGB colours), for choosing
// colours that stay readable on whatever background the palette gives them.

// `colour` as it shows painted over the opaque `background` (its alpha blended in).
QColor opaqueOver(const QColor& colour, const QColor& background);

// The relative luminance of `colour`, from 0 (black) to 1 (white); alpha is ignored.
double relativeLuminance(const QColor& colour);

// The contrast ratio of two colours, from 1 to 21, the same whichever comes first.
double contrastRatio(const QColor& first, const QColor& second);

// The lowest contrast `colour` has against any of `backgrounds` (21 when there are none).
double lowestContrast(const QColor& colour, std::span<const QColor> backgrounds);

// `preferred` when it reaches `ratio` against every one of `backgrounds`; otherwise the colour
// nearest to it, on the way to black or to white, that does; when neither way gets there, black
// or white, whichever comes closer.
QColor colourWithContrast(const QColor& preferred, std::span<const QColor> backgrounds,
                          double ratio);

} // namespace orrisweave
