#include "app/shell/reader_detail_scroll_view.h"

#include <QEvent>
#include <QMetaObject>
#include <algorithm>

namespace orrisweave {

namespace {

// Below this, the visible width is a pane in the middle of its layout, not a real width.
constexpr int smallestTrackedWidth = 40;

int documentHeight(const QWidget& document, int width) {
    const int needed = document.hasHeightForWidth() ? document.heightForWidth(width)
                                                    : document.sizeHint().height();
    return std::max({needed, document.minimumSizeHint().height(), document.minimumHeight()});
}

} // namespace

ReaderDetailScrollView::ReaderDetailScrollView(QWidget* parent) : ReaderVerticalScrollView(parent) {
    // Tab stops at the document's texts and controls, each of which a screen reader names, and
    // the view scrolls to the one that takes the focus; the view itself, a container, is none.
    setFocusPolicy(Qt::NoFocus);
    viewport()->installEventFilter(this);
}

void ReaderDetailScrollView::setDocumentWidth(std::optional<int> width) {
    documentWidth_ = width;
    tile();
}

bool ReaderDetailScrollView::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = ReaderVerticalScrollView::eventFilter(watched, event);
    if (watched == viewport() && event->type() == QEvent::ChildAdded) {
        // A new document: the scroll area adopts it only after reparenting it to the viewport.
        QMetaObject::invokeMethod(this, &ReaderDetailScrollView::tile, Qt::QueuedConnection);
    }
    const bool viewportResized = watched == viewport() && event->type() == QEvent::Resize;
    // A document whose content changed asks for a new layout; its height may have changed.
    const bool documentChanged = watched == widget() && event->type() == QEvent::LayoutRequest;
    if (viewportResized || documentChanged) {
        tile();
    }
    return handled;
}

void ReaderDetailScrollView::tile() {
    QWidget* document = widget();
    if (tiling_ || !documentWidth_) {
        return;
    }
    tiling_ = true;
    if (document) {
        // The scroll area already watches its document; this view needs its layout requests too.
        document->removeEventFilter(this);
        document->installEventFilter(this);
    }
    // A hidden view has not been laid out: its viewport's size is no real width yet.
    const int visibleWidth = viewport()->width();
    if (isVisible() && visibleWidth > smallestTrackedWidth) {
        documentWidth_ = visibleWidth;
    }
    if (document) {
        document->resize(*documentWidth_, documentHeight(*document, *documentWidth_));
    }
    tiling_ = false;
}

} // namespace orrisweave
