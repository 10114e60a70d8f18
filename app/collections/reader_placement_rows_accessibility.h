#pragma once

namespace orrisweave {

// Gives every ReaderPlacementTableView the accessible interface of a list whose items are its
// rows, each named and described by the table's `rowAccessibility` hook (with its accessory's
// action), selected and focused as the table shows it, whether or not the row has a cell on
// screen. Installed once; main thread only.
void exposePlacementRowsToAccessibility();

} // namespace orrisweave
