#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QFocusEvent>
#include <QMetaObject>

namespace orrisweave {

// An item view (QTableView, QTableWidget, QListView, QTreeView or a subclass of one) that tells
// assistive technology about its current item only while the view has the focus, in the order a
// screen reader follows: on the way in the view first, then its current item.
//
// The toolkit's views report every change of the current item as a focus change, also one the
// program makes while the focus is elsewhere (selecting a post when the sidebar picks an
// interface), and on the way in they report the item they make current before the view itself
// has the focus, so that the view's own report comes last and the item is never read.
template <typename View> class ReaderFocusedItemView : public View {
public:
    using View::View;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        if (this->hasFocus() && !enteringFocus_) {
            announced_ = true;
            View::currentChanged(current, previous);
        } else {
            this->QAbstractItemView::currentChanged(current, previous);
        }
    }

    void focusInEvent(QFocusEvent* event) override {
        enteringFocus_ = true;
        announced_ = false;
        View::focusInEvent(event);
        enteringFocus_ = false;
        // The toolkit reports the view itself once this event is over.
        QMetaObject::invokeMethod(
            this, [this] { announceCurrentItem(); }, Qt::QueuedConnection);
    }

private:
    // Reports the current item as the view does when it changes, without scrolling to it.
    void announceCurrentItem() {
        const QModelIndex current = this->currentIndex();
        if (announced_ || !QAccessible::isActive() || !this->hasFocus() || !current.isValid() ||
            this->state() == QAbstractItemView::EditingState) {
            return;
        }
        announced_ = true;
        const bool scrolls = this->hasAutoScroll();
        this->setAutoScroll(false);
        View::currentChanged(current, current);
        this->setAutoScroll(scrolls);
    }

    bool enteringFocus_ = false;
    // Whether the current item was reported since the focus came in.
    bool announced_ = false;
};

} // namespace orrisweave
