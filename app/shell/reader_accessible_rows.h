#pragma once

class QListView;
class QTreeView;

namespace orrisweave {

// Makes the widgets a list or a tree draws its rows with (its index widgets, or the cells and
// buttons it lays over its viewport itself) part of the accessibility tree, where a screen reader
// asking any of them for its place finds one: each row is an item of the view, numbered as the
// view numbers it in its own accessibility events (a tree counts a header row first, shown or
// not), with the widgets standing in it as its children. Widgets of the viewport that stand in no
// row (spare cells, hidden) and the view's own parts (scroll bars, header) follow the rows as
// children of the view.
//
// A row is named by its model's Qt::AccessibleTextRole, else Qt::DisplayRole, and described by
// Qt::AccessibleDescriptionRole; a tree's row says whether it is expanded. A button in a row is a
// push button with its accessible name (else its text) that answers the "press" action. Call it
// right after making the view, before anything asks for its accessible interface. Main thread
// only.
void exposeRowWidgetsToAccessibility(QListView& list);
void exposeRowWidgetsToAccessibility(QTreeView& tree);

} // namespace orrisweave
