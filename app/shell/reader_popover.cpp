#include "app/shell/reader_popover.h"

#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace orrisweave {

ReaderPopover::ReaderPopover(QWidget* parent) : QWidget(parent, Qt::Popup) {
    setObjectName(QStringLiteral("reader-popover"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ReaderPopover::setContentWidget(QWidget* content) {
    if (content_ == content) {
        return;
    }
    if (content_ != nullptr) {
        layout()->removeWidget(content_);
        content_->setParent(nullptr);
    }
    content_ = content;
    if (content != nullptr) {
        content->setMinimumSize(content->size());
        layout()->addWidget(content);
    }
}

void ReaderPopover::showRelativeTo(QWidget* anchor) {
    if (isVisible()) {
        return;
    }
    anchor_ = anchor;
    layout()->activate();
    QPoint origin = anchor != nullptr ? anchor->mapToGlobal(QPoint(0, anchor->height())) : pos();
    QScreen* screen = anchor != nullptr ? anchor->screen() : this->screen();
    if (screen != nullptr) {
        const QRect room = screen->availableGeometry();
        const QSize size = sizeHint().expandedTo(minimumSize());
        origin.setX(std::clamp(origin.x(), room.left(),
                               std::max(room.left(), room.right() - size.width())));
        origin.setY(std::clamp(origin.y(), room.top(),
                               std::max(room.top(), room.bottom() - size.height())));
    }
    move(origin);
    show();
}

void ReaderPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Q_EMIT shown();
}

void ReaderPopover::hideEvent(QHideEvent* event) {
    // The content is hidden with the popover but keeps its state (scroll positions) until
    // `closed` has been handled.
    Q_EMIT aboutToClose();
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

} // namespace orrisweave
