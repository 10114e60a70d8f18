/*
 * Wheel events go to the hand-off first, and QScrollArea scrolls only those it gives back.
 */
#include "app/shell/reader_vertical_scroll_view.h"

#include <QWheelEvent>

namespace orrisweave {

ReaderVerticalScrollView::ReaderVerticalScrollView(QWidget* parent) : QScrollArea(parent) {}

void ReaderVerticalScrollView::wheelEvent(QWheelEvent* event) {
    // The qualified base call keeps this override from re-entering itself.
    handOff_.route(event, [this](QWheelEvent* own) { QScrollArea::wheelEvent(own); });
}

} // namespace orrisweave
