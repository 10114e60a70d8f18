#pragma once

class QAbstractItemView;

namespace orrisweave {

// Draws the view's selected rows with a light tint of the selection colour and keeps the text
// colours of their cells. The rows hold widgets with labels in several colours (secondary text
// included), which the item view cannot recolour for a strong selection background; the
// secondary colour is darkened where needed so that it reads 4.5:1 on every row.
void useTintedSelection(QAbstractItemView& view);

} // namespace orrisweave
