#include "app/reading-views/tinted_selection.h"

#include <QAbstractItemView>
#include <QPalette>

namespace orrisweave {

namespace {

// The share of the selection colour in the tint, over the view's base colour.
constexpr qreal tintStrength = 0.28;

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
    }
    view.setPalette(palette);
}

} // namespace orrisweave
