#include "app/shell/reader_focus_ring.h"

#include "app/shell/reader_contrast.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

bool isScrollViewport(const QWidget& widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
    return area != nullptr && area->viewport() == &widget;
}

// Where a ring around the widget may be drawn, in window coordinates: within the window and
// what its scroll views show, and at most `reach` beyond the edges of its other holders (a
// holder that leaves no room would otherwise push the ring over the widget's content).
QRect ancestorsClip(const QWidget& widget, const QWidget& window, int reach) {
    QRect clip = window.rect();
    for (const QWidget* ancestor = widget.parentWidget();
         ancestor != nullptr && ancestor != &window; ancestor = ancestor->parentWidget()) {
        const QRect area(ancestor->mapTo(&window, QPoint(0, 0)), ancestor->size());
        clip &= isScrollViewport(*ancestor) ? area : area.adjusted(-reach, -reach, reach, reach);
    }
    return clip;
}

// Whether the last input anywhere in the application came from the keyboard.
bool lastInputFromKeyboard = false;

bool isFramedWindowKind(const QWidget& window) {
    switch (window.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return qobject_cast<const QMenu*>(&window) == nullptr;
    default:
        return false;
    }
}

// Gives each window that shows a ring of its own.
class WindowFramer final : public QObject {
public:
    static constexpr const char* name = "reader-focus-ring-framer";

    explicit WindowFramer(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(name)); }

    std::function<void(QWidget&)> frame;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && isFramedWindowKind(*window) &&
                window->findChild<ReaderFocusRing*>(QString(), Qt::FindDirectChildrenOnly) ==
                    nullptr) {
                frame(*window);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void ReaderFocusRing::frameEveryWindow() {
    if (qApp->findChild<QObject*>(QLatin1String(WindowFramer::name), Qt::FindDirectChildrenOnly) !=
        nullptr) {
        return;
    }
    auto* framer = new WindowFramer(qApp);
    framer->frame = [](QWidget& window) {
        auto* ring = new ReaderFocusRing(&window);
        // Opened from the keyboard, the window shows where its focus starts.
        ring->keyboardInUse_ = lastInputFromKeyboard;
        ring->follow(window.focusWidget());
    };
    qApp->installEventFilter(framer);
}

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
    // Drawing the window to measure the colour may move things; that placing comes after.
    if (measuring_) {
        return;
    }
    QWidget* window = parentWidget();
    if (!keyboardInUse_ || focused_.isNull() || !focused_->isVisible() || focused_ == window) {
        hide();
        return;
    }
    const QRect clip = ancestorsClip(*focused_, *window, outset);
    const QRect widget(focused_->mapTo(window, QPoint(0, 0)), focused_->size());
    const QRect ring = widget.adjusted(-outset, -outset, outset, outset) & clip;
    if (!(widget & clip).isValid() || ring.width() <= 2 * thickness ||
        ring.height() <= 2 * thickness) {
        hide();
        return;
    }
    // Measured when the ring goes to another widget or shows again, not at every move.
    if (focused_ != colouredFor_ || !isVisible()) {
        colouredFor_ = focused_;
        measuring_ = true;
        colour_ = colourAround(ring);
        measuring_ = false;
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
        // Seen before the focused widget handles it, so focus that the key moves is framed. A
        // key in a menu counts too: what the menu opens shows its focus.
        if (watched->isWidgetType()) {
            lastInputFromKeyboard = true;
            if (!keyboardInUse_) {
                keyboardInUse_ = true;
                place();
            }
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (watched->isWidgetType()) {
            lastInputFromKeyboard = false;
            if (keyboardInUse_) {
                keyboardInUse_ = false;
                place();
            }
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

QColor ReaderFocusRing::colourAround(const QRect& ring) {
    // What the ring touches, as the window draws it without the ring: the pixels just outside
    // its band and just inside it, all the way round.
    QWidget* window = parentWidget();
    const QRect area = ring.adjusted(-1, -1, 1, 1) & window->rect();
    if (isVisible()) {
        hide();
    }
    const QImage picture = window->grab(area).toImage();
    const qreal scale = picture.devicePixelRatio();
    std::vector<QColor> touched;
    const auto sample = [&](QPoint inWindow) {
        const QPoint at = ((inWindow - area.topLeft()) * scale);
        // Where the window draws nothing there is nothing to stand out against.
        if (picture.valid(at) && qAlpha(picture.pixel(at)) != 0) {
            const QColor colour = picture.pixelColor(at);
            if (std::find(touched.begin(), touched.end(), colour) == touched.end()) {
                touched.push_back(colour);
            }
        }
    };
    for (const QRect& edge : {ring.adjusted(-1, -1, 1, 1),
                              ring.adjusted(thickness, thickness, -thickness, -thickness)}) {
        constexpr int samples = 24;
        for (int i = 0; i <= samples; ++i) {
            const int x = edge.left() + edge.width() * i / samples;
            const int y = edge.top() + edge.height() * i / samples;
            sample({x, edge.top()});
            sample({x, edge.bottom()});
            sample({edge.left(), y});
            sample({edge.right(), y});
        }
    }
    // The window's own selection colour, which no view's tint has touched.
    const QColor accent = window->palette().color(QPalette::Active, QPalette::Highlight);
    return colourWithContrast(accent, touched, minimumContrast);
}

void ReaderFocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = colour_.isValid() ? colour_ : palette().color(QPalette::Highlight);
    const qreal half = thickness / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), thickness, thickness);
    painter.setPen(QPen(colour, thickness));
    painter.drawPath(path);
}

} // namespace orrisweave
