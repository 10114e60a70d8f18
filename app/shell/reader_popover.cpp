#include "app/shell/reader_popover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace orrisweave {

QPoint popoverOrigin(const QWidget* anchor, QSize size) {
    const QRect anchorArea(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPoint origin(anchorArea.left(), anchorArea.bottom() + 1);
    const QScreen* screen = anchor->screen();
    if (screen == nullptr) {
        return origin;
    }
    const QRect room = screen->availableGeometry();
    const bool fitsBelow = origin.y() + size.height() <= room.bottom() + 1;
    if (!fitsBelow && anchorArea.top() - size.height() >= room.top()) {
        origin.setY(anchorArea.top() - size.height());
    }
    origin.setX(std::clamp(origin.x(), room.left(),
                           std::max(room.left(), room.right() + 1 - size.width())));
    origin.setY(std::clamp(origin.y(), room.top(),
                           std::max(room.top(), room.bottom() + 1 - size.height())));
    return origin;
}

ReaderPopoverDismissal::ReaderPopoverDismissal(QWidget* panel, QWidget* anchor)
    : QObject(panel), panel_(panel), anchor_(anchor) {
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive && panel_->isVisible()) {
                    panel_->close();
                }
            });
}

Qt::WindowFlags ReaderPopoverDismissal::panelFlags() {
    return Qt::Tool | Qt::FramelessWindowHint;
}

bool ReaderPopoverDismissal::belongsToPanel(const QWidget* widget) const {
    for (const QWidget* step = widget; step != nullptr; step = step->parentWidget()) {
        if (step == panel_) {
            return true;
        }
    }
    return false;
}

bool ReaderPopoverDismissal::isInAnchor(const QWidget* widget) const {
    return anchor_ != nullptr && (widget == anchor_ || anchor_->isAncestorOf(widget));
}

bool ReaderPopoverDismissal::eventFilter(QObject* watched, QEvent* event) {
    if (!panel_->isVisible() || !watched->isWidgetType()) {
        return QObject::eventFilter(watched, event);
    }
    const auto* widget = static_cast<const QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!belongsToPanel(widget)) {
            panel_->close();
            return isInAnchor(widget);
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            (widget->window() == panel_ ||
             (panel_->parentWidget() != nullptr &&
              widget->window() == panel_->parentWidget()->window()))) {
            panel_->close();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

ReaderPopover::ReaderPopover(QWidget* parent)
    : QWidget(parent, ReaderPopoverDismissal::panelFlags()),
      dismissal_(new ReaderPopoverDismissal(this)) {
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
    dismissal_->setAnchor(anchor);
    layout()->activate();
    if (anchor != nullptr) {
        move(popoverOrigin(anchor, sizeHint().expandedTo(minimumSize())));
    }
    show();
    // Keys (Escape among them) go to the popover while it shows.
    activateWindow();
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
