#include "app/shell/reader_popover.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace orrisweave {

namespace {

// The panel's drawing, in pixels: its corners' radius, the arrow's height and width at its base,
// and the shadow along the lower and right edges.
constexpr int cornerRadius = 6;
constexpr int arrowHeight = 9;
constexpr int arrowWidth = 20;
constexpr int shadowWidth = 2;
// Between the border and the content, so the content stays clear of the rounded corners.
constexpr int inset = 3;
constexpr int border = 1;

// The arrow's tip keeps clear of the rounded corners.
int arrowTipWithin(int tip, int width) {
    const int margin = cornerRadius + arrowWidth / 2 + border;
    return std::clamp(tip, margin, std::max(margin, width - shadowWidth - margin));
}

// A popover reads to a screen reader as the small dialog it is, named by its window title,
// rather than as an unnamed window.
QAccessibleInterface* popoverAccessibleFactory(const QString& className, QObject* object) {
    // The name first: objects of other libraries' classes may lack the type information that
    // any call on them would need.
    if (className != QLatin1StringView(ReaderPopoverPanel::staticMetaObject.className()) ||
        object == nullptr) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
}

void installPopoverAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&popoverAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

ReaderPopoverPlacement popoverPlacement(const QWidget* anchor, QSize size) {
    const QRect anchorArea(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const int anchorMiddle = anchorArea.left() + anchorArea.width() / 2;
    ReaderPopoverPlacement placement;
    QRect& panel = placement.geometry;
    panel = QRect(QPoint(anchorMiddle - size.width() / 2, anchorArea.bottom() + 1), size);
    // Within the window where it fits: a popover hanging past the window's edge looks lost.
    const QWidget* window = anchor->window();
    const QRect windowArea(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (size.width() <= windowArea.width()) {
        panel.moveLeft(
            std::clamp(panel.left(), windowArea.left(), windowArea.right() + 1 - size.width()));
    }
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        const bool fitsBelow = panel.bottom() <= room.bottom();
        if (!fitsBelow && anchorArea.top() - size.height() >= room.top()) {
            panel.moveBottom(anchorArea.top() - 1);
        }
        panel.moveLeft(std::clamp(panel.left(), room.left(),
                                  std::max(room.left(), room.right() + 1 - size.width())));
        panel.moveTop(std::clamp(panel.top(), room.top(),
                                 std::max(room.top(), room.bottom() + 1 - size.height())));
    }
    placement.arrowEdge = panel.center().y() >= anchorArea.center().y() ? ReaderPopoverEdge::top
                                                                        : ReaderPopoverEdge::bottom;
    placement.arrowTip = arrowTipWithin(anchorMiddle - panel.left(), size.width());
    return placement;
}

ReaderPopoverPanel::ReaderPopoverPanel(QWidget* parent)
    : QWidget(parent, ReaderPopoverDismissal::panelFlags()) {
    installPopoverAccessibleFactory();
    setArrow(ReaderPopoverEdge::top, arrowTipWithin(0, width()));
}

QSize ReaderPopoverPanel::sizeForContent(QSize contentSize) {
    const int sides = 2 * (border + inset);
    return contentSize + QSize(sides + shadowWidth, sides + shadowWidth + arrowHeight);
}

void ReaderPopoverPanel::placeFor(const QWidget* anchor) {
    const ReaderPopoverPlacement placement = popoverPlacement(anchor, size());
    setArrow(placement.arrowEdge, placement.arrowTip);
    move(placement.geometry.topLeft());
}

void ReaderPopoverPanel::setArrow(ReaderPopoverEdge edge, int tip) {
    arrowEdge_ = edge;
    arrowTip_ = tip;
    const int side = border + inset;
    const int arrowAbove = edge == ReaderPopoverEdge::top ? arrowHeight : 0;
    setContentsMargins(side, side + arrowAbove, side + shadowWidth,
                       side + shadowWidth + arrowHeight - arrowAbove);
    setMask(QRegion(outline().translated(shadowWidth, shadowWidth).toFillPolygon().toPolygon())
                .united(QRegion(outline().toFillPolygon().toPolygon())));
    update();
}

QRect ReaderPopoverPanel::body() const {
    const int top = arrowEdge_ == ReaderPopoverEdge::top ? arrowHeight : 0;
    return QRect(0, top, width() - shadowWidth, height() - shadowWidth - arrowHeight);
}

QPainterPath ReaderPopoverPanel::outline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(body()), cornerRadius, cornerRadius);
    const QRectF area(body());
    const bool up = arrowEdge_ == ReaderPopoverEdge::top;
    const qreal base = up ? area.top() + border : area.bottom() - border;
    const qreal tip = up ? 0 : height() - shadowWidth;
    QPainterPath arrow;
    arrow.moveTo(arrowTip_ - arrowWidth / 2.0, base);
    arrow.lineTo(arrowTip_, tip);
    arrow.lineTo(arrowTip_ + arrowWidth / 2.0, base);
    arrow.closeSubpath();
    return path.united(arrow).simplified();
}

void ReaderPopoverPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setArrow(arrowEdge_, arrowTipWithin(arrowTip_, width()));
}

void ReaderPopoverPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    const QPainterPath shape = outline();
    // Without compositing nothing shows through the window, so the shadow is the style's shadow
    // colour mixed into the window colour rather than a translucent one.
    QColor shadow = colours.color(QPalette::Shadow);
    const QColor ground = colours.color(QPalette::Window);
    shadow.setRgbF(0.55f * shadow.redF() + 0.45f * ground.redF(),
                   0.55f * shadow.greenF() + 0.45f * ground.greenF(),
                   0.55f * shadow.blueF() + 0.45f * ground.blueF());
    painter.fillPath(shape.translated(shadowWidth, shadowWidth), shadow);
    painter.fillPath(shape, ground);
    // The border lies just inside the outline, which the window's shape cuts off.
    painter.setClipPath(shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.color(QPalette::Dark), 2 * border));
    painter.drawPath(shape);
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
    : ReaderPopoverPanel(parent), dismissal_(new ReaderPopoverDismissal(this)) {
    setObjectName(QStringLiteral("reader-popover"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel's frame is its contents margins, around the content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ReaderPopover::setContentWidget(QWidget* content) {
    if (content_ == content) {
        return;
    }
    if (content_ != nullptr) {
        disconnect(titleFollower_);
        layout()->removeWidget(content_);
        content_->setParent(nullptr);
    }
    content_ = content;
    if (content != nullptr) {
        content->setMinimumSize(content->size());
        layout()->addWidget(content);
        // The popover is named by what it shows: its content's title, kept up to date.
        setWindowTitle(content->windowTitle());
        titleFollower_ =
            connect(content, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    }
}

void ReaderPopover::showRelativeTo(QWidget* anchor) {
    if (isVisible()) {
        return;
    }
    anchor_ = anchor;
    dismissal_->setAnchor(anchor);
    layout()->activate();
    resize(sizeHint().expandedTo(minimumSize()));
    if (anchor != nullptr) {
        placeFor(anchor);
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
