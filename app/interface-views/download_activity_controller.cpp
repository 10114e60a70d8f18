#include "app/interface-views/download_activity_controller.h"

#include "app/shell/reader_popover.h"
#include "app/shell/reader_sheets.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

constexpr QSize popupSize(460, 360);
constexpr QSize detachedMinimumSize(360, 240);

} // namespace

DownloadActivityController::DownloadActivityController(ReaderDownloadService* service,
                                                       QWidget* readerWindow)
    : readerWindow_(readerWindow), content_(new DownloadActivityViewController(service)) {
    QPointer<DownloadActivityController> controller(this);
    content_->destinationWindow = [controller]() -> QPointer<QWidget> {
        if (controller.isNull()) {
            return {};
        }
        if (controller->isDetached()) {
            return controller->holder_;
        }
        return controller->readerWindow_;
    };
}

DownloadActivityController::~DownloadActivityController() {
    // Either may already be gone with the reader window.
    delete content_.data();
    delete holder_.data();
}

bool DownloadActivityController::isShown() const {
    return !holder_.isNull() && holder_->isVisible();
}

bool DownloadActivityController::isDetached() const {
    return isShown() && content_->isDetachedPresentation();
}

ReaderDownloadActivityVisibility DownloadActivityController::activityVisibility() const {
    return {isShown(), isDetached(), isDetached()};
}

void DownloadActivityController::toggleActivity(QWidget* anchor) {
    if (isDetached() && hasAttachedSheet(holder_)) {
        return;
    }
    toggle(anchor);
}

void DownloadActivityController::closeActivity(ReaderActivityClosing closing) {
    if (isShown() && (closing == ReaderActivityClosing::everything || !isDetached())) {
        holder_->close();
    }
}

void DownloadActivityController::setVisibilityChangedHandler(std::function<void()> handler) {
    visibilityChanged_.setHandler(std::move(handler));
}

void DownloadActivityController::toggle(QWidget* anchor) {
    if (isShown()) {
        holder_->close();
    } else {
        present(false);
        if (anchor != nullptr) {
            new ReaderPopoverDismissal(holder_, anchor);
            QSize size = ReaderPopoverPanel::sizeForContent(popupSize);
            if (const QScreen* screen = anchor->screen()) {
                size = size.boundedTo(screen->availableGeometry().size());
            }
            holder_->resize(size);
            if (auto* panel = qobject_cast<ReaderPopoverPanel*>(holder_.data())) {
                panel->placeFor(anchor);
            }
        }
        holder_->show();
        holder_->activateWindow();
    }
    notifyVisibility();
}

void DownloadActivityController::detach() {
    if (!isShown() || content_->isDetachedPresentation()) {
        return;
    }
    const QPoint at = holder_->pos();
    present(true);
    holder_->move(at);
    holder_->show();
    notifyVisibility();
}

void DownloadActivityController::present(bool detached) {
    // A popup cannot become a window in place, so each presentation gets a holder of its own.
    QWidget* previous = holder_.data();
    // A drag in progress belongs to the previous holder; detaching continues it anew.
    dragStart_.reset();
    grip_.reset();
    QWidget* holder = detached
                          ? new QWidget(readerWindow_.data(), Qt::Tool | Qt::WindowStaysOnTopHint)
                          : new ReaderPopoverPanel(readerWindow_.data());
    holder->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_.data());
    content_->setDetachedPresentation(detached);
    // Named alike in both, the popover too (to a screen reader, a dialog of that name).
    holder->setWindowTitle(u"Downloads"_s);
    holder->setAccessibleName(u"Downloads"_s);
    if (detached) {
        holder->setObjectName(u"downloads-window"_s);
        holder->setMinimumSize(detachedMinimumSize);
    } else {
        holder->setObjectName(u"downloads-popover"_s);
    }
    holder->resize(popupSize);
    holder->installEventFilter(this);
    holder_ = holder;
    if (previous != nullptr) {
        previous->removeEventFilter(this);
        previous->hide();
        previous->deleteLater();
    }
}

bool DownloadActivityController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != holder_.data()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Hide:
        stopFollowingPointer();
        // The report comes from the event loop, after the window has gone, so the owner reads the
        // new state.
        notifyVisibility();
        break;
    case QEvent::MouseButtonPress:
        // Presses on the list's background reach its window; dragging from there detaches the
        // attached list and moves the detached window.
        if (const auto* press = static_cast<QMouseEvent*>(event);
            press->button() == Qt::LeftButton) {
            const QPoint at = press->globalPosition().toPoint();
            if (isDetached()) {
                followPointer(at - holder_->pos());
            } else {
                dragStart_ = at;
            }
        }
        break;
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        const QPoint at = move->globalPosition().toPoint();
        if (!move->buttons().testFlag(Qt::LeftButton)) {
            // The release went elsewhere.
            dragStart_.reset();
            stopFollowingPointer();
        } else if (grip_) {
            holder_->move(at - *grip_);
            return true;
        } else if (dragStart_ &&
                   (at - *dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
            const QPoint moved = at - *dragStart_;
            dragStart_.reset();
            detachMovedBy(moved);
            followPointer(at - holder_->pos());
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        dragStart_.reset();
        stopFollowingPointer();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void DownloadActivityController::detachMovedBy(QPoint moved) {
    if (!isShown() || isDetached()) {
        return;
    }
    const QPoint at = holder_->pos() + moved;
    detach();
    holder_->move(at);
}

void DownloadActivityController::followPointer(QPoint grip) {
    if (!isDetached()) {
        return;
    }
    grip_ = grip;
    // The press that began the drag belonged to the popup's window, which has gone: the rest of
    // the drag reaches the detached window only through a grab.
    holder_->grabMouse();
}

void DownloadActivityController::stopFollowingPointer() {
    grip_.reset();
    if (!holder_.isNull() && QWidget::mouseGrabber() == holder_.data()) {
        holder_->releaseMouse();
    }
}

void DownloadActivityController::notifyVisibility() {
    visibilityChanged_.noteChange();
}

} // namespace orrisweave
