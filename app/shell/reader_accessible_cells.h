#pragma once

class QTableView;

namespace orrisweave {

// Makes the widgets a table holds in its cells (QAbstractItemView::setIndexWidget, such as the
// "Download" and "Details" buttons) part of the accessibility tree, where a screen reader finds
// them: each cell is a child of the table with the controls of its widget as its own children,
// and those controls name the cell as their parent. A button in a cell is a push button with
// its accessible name (else its text) that answers the "press" action. A cell that holds just
// a button is itself a push button with that action, and Space on it, when it is the table's
// current cell, presses the button (the keys never reach a widget in a cell).
//
// A cell is named by its model's Qt::AccessibleTextRole, else Qt::DisplayRole, else by the names
// of the controls in it; a header section by Qt::AccessibleTextRole, else Qt::DisplayRole, so a
// column whose title is empty on screen can still be named. Call it before anything asks for
// the table's accessible interface (right after making the table). Main thread only.
void exposeCellWidgetsToAccessibility(QTableView& table);

} // namespace orrisweave
