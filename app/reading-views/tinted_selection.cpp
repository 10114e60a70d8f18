#include "app/reading-views/tinted_selection.h"

#include "app/shell/reader_contrast.h"

#include <QAbstractItemView>
#include <QPalette>
#include <array>

namespace orrisweave {

namespace {

// The share of the selection colour in the tint, over the view's base colour.
constexpr qreal tintStrength = 0.28;
// What text needs against its background to be read (WCAG 2, 1.4.3).
constexpr double minimumTextContrast = 4.5;

QColor blended(const QColor& base, const QColor& tint) {
    const auto mix = [](qreal from, qreal to) { return from + (to - from) * tintStrength; };
    return QColor::fromRgbF(static_cast<float>(mix(base.redF(), tint.redF())),
                            static_cast<float>(mix(base.greenF(), tint.greenF())),
                            static_cast<float>(mix(base.blueF(), tint.blueF())));
}

} // namespace

void useTintedSelection(QAbstractItemView& view) {
    QPalette palette = view.palette();
    const QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight,
                         blended(palette.color(group, QPalette::Base), selection));
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
        // Secondary text stays readable (4.5:1) on the rows, selected or not.
        const std::array<QColor, 3> backgrounds{palette.color(group, QPalette::Base),
                                                palette.color(group, QPalette::AlternateBase),
                                                palette.color(group, QPalette::Highlight)};
        const QColor secondary =
            opaqueOver(palette.color(group, QPalette::PlaceholderText), backgrounds[0]);
        palette.setColor(group, QPalette::PlaceholderText,
                         colourWithContrast(secondary, backgrounds, minimumTextContrast));
    }
    view.setPalette(palette);
}

} // namespace orrisweave
