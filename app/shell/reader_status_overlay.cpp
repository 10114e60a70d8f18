/*
 * Shows a translucent status panel that can dismiss itself and hands mouse input to the widgets
 * under it. A scheduled dismissal runs from a timer to fadeOut, then through the opacity animation
 * to finishDismissal, which hides the panel. Every cancellation replaces statusIdentity_, and each
 * stage compares it with the identity the dismissal was created with, so a late callback cannot
 * hide a newer status. Input takes another path: event() offers everything to passThrough first,
 * which hit-tests the window without the overlay and sends a copy of the event to the widget
 * found, while pressTarget_ ties moves and releases to their press.
 */
#include "app/shell/reader_status_overlay.h"

#include "app/shell/reader_boot_time_timer.h"
#include "app/shell/reader_spinner.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr int messageTextSize = 12;
constexpr int messageLines = 3;
// The panel is drawn this far inside the overlay's edges; the band between is its soft edge.
constexpr int softEdge = 8;
constexpr qreal cornerRadius = 14;

// The deepest visible widget under `position` (in `parent`'s coordinates) that takes mouse
// input, leaving out `skipped` and everything inside it, as Qt's own hit test would find it.
QWidget* deepestWidgetAt(QWidget* parent, QPoint position, const QWidget* skipped) {
    const QObjectList& children = parent->children();
    // Later children are stacked above earlier ones, so walking backwards meets the topmost widget
    // first and the first hit wins.
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        auto* widget = qobject_cast<QWidget*>(*child);
        // A skipped widget takes its whole subtree with it, since the recursion below is not
        // reached.
        if (!widget || widget == skipped || widget->isWindow() || widget->isHidden() ||
            widget->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            continue;
        }
        const QPoint inside = position - widget->pos();
        const QRegion mask = widget->mask();
        // An empty mask means that none is set, not that the widget has no area, so only a
        // non-empty one may rule out the point.
        if (!widget->rect().contains(inside) || (!mask.isEmpty() && !mask.contains(inside))) {
            continue;
        }
        QWidget* deeper = deepestWidgetAt(widget, inside, skipped);
        return deeper ? deeper : widget;
    }
    return nullptr;
}

// A forwarded press is not a real one, so Qt does not move the focus for it; this does.
void giveFocusForClick(QWidget* target) {
    // Climbs from the target to the nearest widget that accepts focus by click, and stops at the
    // window so that focus never moves into a parent window.
    for (QWidget* widget = target; widget; widget = widget->parentWidget()) {
        if (widget->focusPolicy() & Qt::ClickFocus) {
            widget->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (widget->isWindow()) {
            return;
        }
    }
}

// Desktops that let the user turn animations off tell their widget style, which then answers
// 0 for the length of widget animations.
bool desktopShowsAnimations(const QWidget& widget) {
    return widget.style()->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, &widget) > 0;
}

} // namespace

// A default-made Dismissal has a null identity and so is never wanted. The callback is tested
// last, so it runs only for the current status, and an empty one counts as a no.
bool ReaderStatusOverlay::Dismissal::stillWanted(const QUuid& current) const {
    return !identity.isNull() && identity == current && shouldDismiss && shouldDismiss();
}

ReaderStatusOverlay::ReaderStatusOverlay(QWidget* parent)
    : QWidget(parent), messageLabel_(new QLabel(this)),
      actionButton_(new QPushButton(u"Retry"_s, this)), spinner_(new ReaderSpinner(this)),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(this, "alphaValue", this)),
      statusIdentity_(QUuid::createUuid()) {
    // Matches the initial alphaValue_ of 1: setAlphaValue(1) returns early on an unchanged value
    // and would not switch the effect off.
    opacity_->setEnabled(false);
    setGraphicsEffect(opacity_);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        // A copy, because finishDismissal resets fadingDismissal_ through cancelScheduledDismissal
        // while its argument is still in use.
        const Dismissal faded = fadingDismissal_;
        finishDismissal(faded);
    });

    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont messageFont = font();
    messageFont.setPixelSize(messageTextSize);
    messageLabel_->setFont(messageFont);
    // Makes input over the label arrive at the overlay itself, where event() can forward it.
    messageLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy messagePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    messagePolicy.setHorizontalStretch(1);
    // Lets the layout ask the wrapped label how tall it must be at the width it gets.
    messagePolicy.setHeightForWidth(true);
    messageLabel_->setSizePolicy(messagePolicy);
    limitMessageToThreeLines();

    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->setAccessibleName(u"Loading"_s);
    // A hidden widget takes no room in the layout, so the message gets its space.
    spinner_->hide();

    actionButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actionButton_->hide();

    messageLabel_->setObjectName(u"status-message"_s);
    actionButton_->setObjectName(u"status-retry"_s);
    spinner_->setObjectName(u"status-progress"_s);

    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(20, 14, 20, 14);
    stack->setSpacing(8);
    stack->addWidget(spinner_, 0, Qt::AlignVCenter);
    stack->addWidget(messageLabel_, 1, Qt::AlignVCenter);
    stack->addWidget(actionButton_, 0, Qt::AlignVCenter);

    hide();
}

void ReaderStatusOverlay::setAlphaValue(qreal alpha) {
    alpha = std::clamp<qreal>(alpha, 0, 1);
    if (alpha == alphaValue_) {
        return;
    }
    alphaValue_ = alpha;
    opacity_->setOpacity(alpha);
    // Drawn through the effect only while translucent.
    opacity_->setEnabled(alpha < 1);
    Q_EMIT alphaValueChanged(alpha);
}

void ReaderStatusOverlay::cancelScheduledDismissal() {
    if (dismissal_) {
        // deleteLater rather than delete, because this can run inside the timer's own timeout:
        // with animations off, fadeOut goes straight on to finishDismissal, which calls this
        // method.
        dismissal_->stop();
        dismissal_->deleteLater();
    }
    dismissal_ = nullptr;
    // Any Dismissal already captured by a timer or a fade now fails stillWanted.
    statusIdentity_ = QUuid::createUuid();
    fadingDismissal_ = {};
    fade_->stop();
}

void ReaderStatusOverlay::scheduleDismissal(std::chrono::milliseconds delay,
                                            std::function<bool()> shouldDismiss) {
    // Has to come before the Dismissal is built, which must carry the new identity; one taken
    // earlier would be stale at once.
    cancelScheduledDismissal();
    const Dismissal dismissal{statusIdentity_, std::move(shouldDismiss)};
    // The delay counts the time the computer sleeps: a message due to go during sleep is gone
    // on waking.
    auto* timer = new ReaderBootTimeTimer(this);
    timer->setObjectName(u"status-dismissal-timer"_s);
    connect(timer, &ReaderBootTimeTimer::timeout, this, [this, dismissal] { fadeOut(dismissal); });
    dismissal_ = timer;
    timer->start(delay);
}

void ReaderStatusOverlay::fadeOut(const Dismissal& dismissal) {
    if (!dismissal.stillWanted(statusIdentity_)) {
        return;
    }
    if (!desktopShowsAnimations(*this)) {
        setAlphaValue(0);
        // Checks stillWanted again, so shouldDismiss is asked twice on this path too and has to
        // bear repeated calls.
        finishDismissal(dismissal);
        return;
    }
    // Kept in a member because the animation's finished signal carries no argument to tell which
    // dismissal it ends.
    fadingDismissal_ = dismissal;
    fade_->stop();
    fade_->setDuration(static_cast<int>(fadeDuration.count()));
    // Starts from the present opacity, so a panel already at 0.5 fades from there without a jump,
    // still over the full duration.
    fade_->setStartValue(alphaValue_);
    fade_->setEndValue(0.0);
    fade_->start();
}

void ReaderStatusOverlay::finishDismissal(const Dismissal& dismissal) {
    // A status shown meanwhile has already set the opacity and visibility it needs.
    if (!dismissal.stillWanted(statusIdentity_)) {
        return;
    }
    cancelScheduledDismissal();
    spinner_->stopAnimation();
    spinner_->hide();
    // The opacity stays at 0 after hiding, so the next status needs setAlphaValue(1) as well as
    // show() to be seen.
    setAlphaValue(0);
    hide();
}

// Measures three stacked lines in the label's font and caps the label at that height. The 1000 by
// 1000 rectangle is only room to measure in; the result depends on the font, so it is worked out
// again when the font changes.
void ReaderStatusOverlay::limitMessageToThreeLines() {
    const QFontMetrics metrics(messageLabel_->font());
    const QString threeLines = u"X\nX\nX"_s;
    messageLabel_->setMaximumHeight(
        metrics.boundingRect(QRect(0, 0, 1000, 1000), 0, threeLines).height());
}

bool ReaderStatusOverlay::event(QEvent* event) {
    // Comes before the base class so that forwarded input is not handled a second time by the
    // overlay or passed on to its parent.
    if (passThrough(event)) {
        return true;
    }
    if (event->type() == QEvent::FontChange) {
        limitMessageToThreeLines();
    }
    return QWidget::event(event);
}

void ReaderStatusOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF panel = QRectF(rect()).adjusted(softEdge, softEdge, -softEdge, -softEdge);
    // The soft edge: faint rings that grow outwards from the panel.
    QColor shade = palette().color(QPalette::Shadow);
    // Rings of 8, 6, 4 and 2 pixels overlap, so the shade builds up towards the panel: one layer
    // of 4% at the outer edge, and four layers, about 15%, right beside it.
    for (int ring = softEdge; ring > 0; ring -= 2) {
        shade.setAlphaF(0.04);
        painter.setBrush(shade);
        painter.drawRoundedRect(panel.adjusted(-ring, -ring, ring, ring), cornerRadius + ring,
                                cornerRadius + ring);
    }
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.94);
    painter.setBrush(fill);
    painter.drawRoundedRect(panel, cornerRadius, cornerRadius);
}

// Returns true for every mouse, wheel and context menu event, even when no target is found, so
// such input ends here; other events go on to the normal handling.
bool ReaderStatusOverlay::passThrough(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF global = mouse->globalPosition();
        const bool pressing = event->type() == QEvent::MouseButtonPress ||
                              event->type() == QEvent::MouseButtonDblClick;
        if (pressing) {
            // A press on the button's area leaves no target, and the moves and release that follow
            // are then swallowed as well.
            pressTarget_ = isOnButton(global) ? nullptr : widgetBeneath(global);
        }
        // Read before the member is cleared below, so that the final release still reaches the
        // widget that got the press.
        QWidget* target = pressTarget_;
        // On a release, buttons() holds those still down. With left and right both pressed,
        // letting go of one keeps the target until the other is released.
        if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton) {
            pressTarget_ = nullptr;
        }
        if (target) {
            if (event->type() == QEvent::MouseButtonPress) {
                // Only for a single press: a double click follows one that has already moved the
                // focus.
                giveFocusForClick(target);
            }
            QMouseEvent forwarded(event->type(), target->mapFromGlobal(global),
                                  target->window()->mapFromGlobal(global), global, mouse->button(),
                                  mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
            QApplication::sendEvent(target, &forwarded);
        }
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF global = wheel->globalPosition();
        // Scrolling has no press to follow, so the target is looked up afresh for each event.
        if (QWidget* target = isOnButton(global) ? nullptr : widgetBeneath(global)) {
            QWheelEvent forwarded(target->mapFromGlobal(global), global, wheel->pixelDelta(),
                                  wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                  wheel->phase(), wheel->inverted(), wheel->source(),
                                  wheel->pointingDevice());
            QApplication::sendEvent(target, &forwarded);
        }
        return true;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        QWidget* target =
            isOnButton(menu->globalPos()) ? nullptr : widgetBeneath(menu->globalPos());
        if (target) {
            QContextMenuEvent forwarded(menu->reason(), target->mapFromGlobal(menu->globalPos()),
                                        menu->globalPos(), menu->modifiers());
            QApplication::sendEvent(target, &forwarded);
        }
        return true;
    }
    default:
        return false;
    }
}

// A disabled button passes its input up to the overlay; it must not reach the content beneath.
bool ReaderStatusOverlay::isOnButton(QPointF globalPosition) const {
    return actionButton_->isVisible() &&
           actionButton_->rect().contains(actionButton_->mapFromGlobal(globalPosition).toPoint());
}

QWidget* ReaderStatusOverlay::widgetBeneath(QPointF globalPosition) const {
    QWidget* top = window();
    const QPoint position = top->mapFromGlobal(globalPosition).toPoint();
    // A drag can leave the window, where nothing of this window lies beneath the pointer.
    if (!top->rect().contains(position)) {
        return nullptr;
    }
    // Leaving out the overlay matters: the hit test could otherwise return it, and event() would
    // keep forwarding to itself.
    QWidget* found = deepestWidgetAt(top, position, this);
    // Where no child covers the point, the window's own background receives the input.
    return found ? found : top;
}

} // namespace orrisweave
