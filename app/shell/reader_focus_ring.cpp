#include "app/shell/reader_focus_ring.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The part of the window that the widget's ancestors leave visible, in window coordinates.
QRect ancestorsClip(const QWidget& widget, const QWidget& window) {
    QRect clip = window.rect();
    for (const QWidget* ancestor = widget.parentWidget();
         ancestor != nullptr && ancestor != &window; ancestor = ancestor->parentWidget()) {
        clip &= QRect(ancestor->mapTo(&window, QPoint(0, 0)), ancestor->size());
    }
    return clip;
}

} // namespace

ReaderFocusRing::ReaderFocusRing(QWidget* window) : QWidget(window) {
    setObjectName(u"reader-focus-ring"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(belongsHere(now) ? now : nullptr); });
}

ReaderFocusRing::~ReaderFocusRing() {
    qApp->removeEventFilter(this);
}

QWidget* ReaderFocusRing::framedWidget() const {
    return isVisible() ? focused_.data() : nullptr;
}

bool ReaderFocusRing::belongsHere(const QObject* object) const {
    return object != nullptr && object->isWidgetType() && object != this &&
           static_cast<const QWidget*>(object)->window() == parentWidget();
}

void ReaderFocusRing::follow(QWidget* focused) {
    focused_ = focused;
    place();
}

void ReaderFocusRing::place() {
    QWidget* window = parentWidget();
    if (!keyboardInUse_ || focused_.isNull() || !focused_->isVisible() || focused_ == window) {
        hide();
        return;
    }
    const QRect clip = ancestorsClip(*focused_, *window);
    const QRect widget(focused_->mapTo(window, QPoint(0, 0)), focused_->size());
    const QRect ring = widget.adjusted(-outset, -outset, outset, outset) & clip;
    if (!(widget & clip).isValid() || ring.width() <= 2 * thickness ||
        ring.height() <= 2 * thickness) {
        hide();
        return;
    }
    setGeometry(ring);
    const QRect band = rect();
    setMask(QRegion(band) - QRegion(band.adjusted(thickness, thickness, -thickness, -thickness)));
    raise();
    show();
    update();
}

bool ReaderFocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        // Seen before the focused widget handles it, so focus that the key moves is framed.
        if (!keyboardInUse_ && belongsHere(watched)) {
            keyboardInUse_ = true;
            place();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (keyboardInUse_ && belongsHere(watched)) {
            keyboardInUse_ = false;
            place();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The focused widget or one of its ancestors moved (a scroll view scrolled it).
        if (!focused_.isNull() && watched->isWidgetType() &&
            (watched == focused_ ||
             static_cast<QWidget*>(watched)->isAncestorOf(focused_.data()))) {
            place();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ReaderFocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = focused_ ? focused_->palette().color(QPalette::Highlight)
                                   : palette().color(QPalette::Highlight);
    const qreal half = thickness / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), thickness, thickness);
    painter.setPen(QPen(colour, thickness));
    painter.drawPath(path);
}

} // namespace orrisweave
