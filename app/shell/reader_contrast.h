#pragma once

#include <QColor>
#include <QPalette>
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

// Text on the selection colour of `palette`: its highlighted-text colour where that reads well
// enough there (4.5:1, WCAG 2 1.4.3), else the nearest colour that does. The toolkit's own pair
// (white on a middle blue) reaches only about 3.7:1.
QColor selectedTextColour(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);

// `palette` with its highlighted-text colour, in every group, made readable on its selection
// colour, for views whose style draws the selected rows' text.
QPalette withReadableSelectedText(QPalette palette);

// `palette` with every text readable (4.5:1): the highlighted text on the selection colour (menu
// items and selected rows) and the secondary text (the placeholder colour, which the reader's
// dates, summaries and headers use) on the window, base and alternate base colours, in every
// group. A colour that already reads well enough stays as it is.
QPalette withReadableTexts(QPalette palette);

// Makes the application's palette readable (withReadableTexts) now, and again whenever the
// desktop gives it other colours. Main thread; later calls change nothing more.
void keepApplicationTextsReadable();

} // namespace orrisweave
