#pragma once

class QWidget;

namespace orrisweave {

// Shows a screen reader the article's web view with the page's document as its child, as the
// engine does, except that the document reports the focus only while the view has it: the
// engine marks the document focused whenever nothing inside the page is, wherever the focus is
// (a screen reader looking for the focus then finds the page). Installed once, by the first view.
void installArticleWebAccessibility();

// Tells a screen reader that the document of `view` (an article's web view) took or lost the
// focus with the view.
void announceArticleDocumentFocusChange(QWidget& view);

} // namespace orrisweave
