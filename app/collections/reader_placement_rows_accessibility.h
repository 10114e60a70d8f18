#pragma once

namespace orrisweave {

// Gives every ReaderPlacementTableView the accessible interface of a list whose items are its
// rows, each named by the table's `rowName` hook, selected and focused as the table shows it,
// whether or not the row has a cell on screen. Installed once; main thread only.
void exposePlacementRowsToAccessibility();

} // namespace orrisweave
