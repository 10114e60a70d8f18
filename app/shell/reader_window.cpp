#include "app/shell/reader_window.h"

#include "app/management/channel_manager.h"
#include "app/shell/reader_focus_ring.h"
#include "app/shell/reader_key_view_loop.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/window_frame_extents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

class ManagerNavigationRequests final : public ReaderNavigationRequests {
public:
    explicit ManagerNavigationRequests(ChannelManager* manager) : manager_(manager) {}

    bool navigate(ReaderNavigationMove move) override {
        if (!manager_) {
            return false;
        }
        switch (move) {
        case ReaderNavigationMove::back:
            manager_->navigateBack();
            break;
        case ReaderNavigationMove::forward:
            manager_->navigateForward();
            break;
        case ReaderNavigationMove::enclosingCollection:
            manager_->navigateToEnclosingCollection();
            break;
        }
        return true;
    }

private:
    QPointer<ChannelManager> manager_;
};

// The area a window covers with its frame.
qint64 frameArea(const QSize& inside, const QMargins& frame) {
    return qint64(inside.width() + frame.left() + frame.right()) *
           (inside.height() + frame.top() + frame.bottom());
}

// The largest size of `size`'s shape that covers at most `area` with its frame; `size` itself
// where it does.
QSize largestOfShapeWithin(const QSize& size, const QMargins& frame, double area) {
    const auto covered = double(frameArea(size, frame));
    if (covered <= area) {
        return size;
    }
    const double scale = std::sqrt(area / covered);
    const int across = frame.left() + frame.right();
    const int down = frame.top() + frame.bottom();
    return QSize(int(std::floor((size.width() + across) * scale)) - across,
                 int(std::floor((size.height() + down) * scale)) - down)
        .expandedTo(QSize(1, 1));
}

std::optional<ReaderNavigationMove> moveForKey(int key) {
    switch (key) {
    case Qt::Key_BracketLeft:
        return ReaderNavigationMove::back;
    case Qt::Key_BracketRight:
        return ReaderNavigationMove::forward;
    case Qt::Key_Up:
        return ReaderNavigationMove::enclosingCollection;
    default:
        return std::nullopt;
    }
}

} // namespace

ReaderWindowFit fitWindow(const QRect& available, const QMargins& frame, const QSize& preferred,
                          const QSize& minimum, std::optional<double> almostMaximizedShare) {
    const QSize room = available.marginsRemoved(frame).size().expandedTo(QSize(1, 1));
    const QSize wanted = preferred.expandedTo(minimum);
    const double largestArea = almostMaximizedShare
                                   ? *almostMaximizedShare * available.width() * available.height()
                                   : std::numeric_limits<double>::infinity();
    const auto almostMaximized = [&](const QSize& size) {
        return double(frameArea(size, frame)) > largestArea;
    };
    const QSize normal = largestOfShapeWithin(wanted, frame, largestArea).expandedTo(minimum);
    if (room.expandedTo(normal) == room && !almostMaximized(normal)) {
        return {normal, minimum, false};
    }
    // Below the maximised size: a window manager takes a normal size equal to it for none
    // (mutter restores such a window to three quarters of the screen, which the minimum grows).
    const QSize below = (room - QSize(1, 1)).expandedTo(QSize(1, 1));
    ReaderWindowFit fit{normal.boundedTo(below), minimum.boundedTo(below), true};
    if (almostMaximized(fit.normal)) {
        const int restoredWidth =
            int(std::ceil(std::sqrt(*almostMaximizedShare) * available.width())) - frame.left() -
            frame.right();
        fit.normal.setWidth(std::clamp(restoredWidth, fit.normal.width(), below.width()));
    }
    return fit;
}

ReaderWindow::ReaderWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(u"reader-window"_s);
    setWindowTitle(u"Orrisweave"_s);
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    // Key presses reach the focused widget first; the window looks at them on the way, as a
    // window sees key equivalents before its views.
    qApp->installEventFilter(this);
    new ReaderFocusRing(this);
    // Its dialogs and popovers show their focus the same way.
    ReaderFocusRing::frameEveryWindow();
}

ReaderWindow::~ReaderWindow() = default;

void ReaderWindow::setChannelManager(ChannelManager* manager) {
    requests_ = std::make_shared<ManagerNavigationRequests>(manager);
}

void ReaderWindow::setNavigationRequests(std::shared_ptr<ReaderNavigationRequests> requests) {
    requests_ = std::move(requests);
}

bool ReaderWindow::performKeyEquivalent(const QKeyEvent& event) {
    if (!requests_ || hasAttachedSheet(this)) {
        return false;
    }
    // The keypad flag comes with the arrow keys on some keyboards; it says nothing about intent.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (modifiers != Qt::ControlModifier) {
        return false;
    }
    const std::optional<ReaderNavigationMove> move = moveForKey(event.key());
    return move && requests_->navigate(*move);
}

bool ReaderWindow::performWindowKey(const QKeyEvent& event) {
    if (hasAttachedSheet(this)) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (event.key() == Qt::Key_F6 &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        return focusNextPart(modifiers == Qt::NoModifier);
    }
    if (event.key() == Qt::Key_F10 && modifiers == Qt::NoModifier) {
        auto* bar = qobject_cast<QMenuBar*>(menuWidget());
        if (bar == nullptr || !bar->isVisible()) {
            return false;
        }
        const auto actions = bar->actions();
        for (QAction* action : actions) {
            if (action->menu() != nullptr && action->isVisible() && action->isEnabled()) {
                bar->setActiveAction(action);
                return true;
            }
        }
    }
    return false;
}

bool ReaderWindow::focusNextPart(bool next) {
    // The parts: the toolbar, the sidebar and the content area, and within it each pane of the
    // interface shown (a list and its detail, the posts and the article). A widget belongs to
    // the innermost part that holds it.
    std::vector<QWidget*> holders;
    const auto toolbars = findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (QToolBar* toolbar : toolbars) {
        if (toolbar->isVisible()) {
            holders.push_back(toolbar);
        }
    }
    QWidget* content = nullptr;
    if (auto* split = findChild<ReaderMainSplitter*>()) {
        holders.push_back(split->sidebar());
        content = split->content();
        holders.push_back(content);
    }
    const auto partOf = [&](QWidget* widget) -> QWidget* {
        for (; widget != nullptr && widget != this; widget = widget->parentWidget()) {
            const bool pane =
                isReaderPane(*widget) && content != nullptr && content->isAncestorOf(widget);
            if (pane || std::find(holders.begin(), holders.end(), widget) != holders.end()) {
                return widget;
            }
        }
        return nullptr;
    };
    // The parts in the order the reader sees them, as Tab goes round them, each with the stop
    // the focus goes to there: its first.
    std::vector<std::pair<QWidget*, QWidget*>> parts;
    for (QWidget* stop : readerKeyViewStops(*this)) {
        QWidget* part = partOf(stop);
        const bool known = std::any_of(parts.begin(), parts.end(),
                                       [part](const auto& entry) { return entry.first == part; });
        if (part != nullptr && !known) {
            parts.emplace_back(part, stop);
        }
    }
    const auto count = static_cast<std::ptrdiff_t>(parts.size());
    if (count == 0) {
        return false;
    }
    QWidget* current = partOf(QApplication::focusWidget());
    const auto found = std::find_if(parts.begin(), parts.end(), [current](const auto& entry) {
        return entry.first == current;
    });
    const std::ptrdiff_t place = found != parts.end() ? found - parts.begin() : (next ? -1 : count);
    const std::ptrdiff_t target = ((next ? place + 1 : place - 1) % count + count) % count;
    parts[size_t(target)].second->setFocus(Qt::TabFocusReason);
    return true;
}

std::optional<QMargins> ReaderWindow::expectedFrameMargins() {
    // The native window, made now and not yet mapped, is what the window manager is asked about.
    create();
    QWindow* handle = windowHandle();
    if (handle == nullptr) {
        return std::nullopt;
    }
    if (!handle->frameMargins().isNull()) {
        return handle->frameMargins();
    }
    const std::optional<QMargins> told = requestWindowFrameExtents(*handle, frameExtentsWait);
    if (!told) {
        return std::nullopt;
    }
    // The window manager counts the screen's pixels; the window's are larger by the scale
    // factor. Rounded up, the frame is never taken for less than it is.
    const qreal ratio = handle->devicePixelRatio();
    const auto own = [ratio](int pixels) { return int(std::ceil(pixels / ratio)); };
    return QMargins(own(told->left()), own(told->top()), own(told->right()), own(told->bottom()));
}

std::optional<double> ReaderWindow::almostMaximizedShare() const {
    const QWindow* handle = windowHandle();
    const std::optional<QString> name =
        handle != nullptr ? runningWindowManagerName(*handle) : std::nullopt;
    // mutter names itself so, also in its forks ("Mutter (Muffin)"), and "GNOME Shell" within it.
    if (name && (name->contains(u"Mutter"_s) || *name == u"GNOME Shell"_s)) {
        return mutterAlmostMaximizedShare;
    }
    return std::nullopt;
}

void ReaderWindow::fitToScreen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    const QSize minimum = minimumSizeHint().expandedTo(minimumSize());
    // Only the size: the window manager places the window, frame and all. Made at the size it
    // is to have, the native window starts centred where nothing places it.
    resize(preferredSize.expandedTo(minimum));
    const QMargins frame = expectedFrameMargins().value_or(assumedFrame);
    const ReaderWindowFit fit = fitWindow(screen->availableGeometry(), frame, preferredSize,
                                          minimum, almostMaximizedShare());
    if (fit.minimum != minimum) {
        // A window larger than its screen cannot be reached whole: it takes the screen, and
        // what its parts need beyond that is cut at its edges.
        setMinimumSize(fit.minimum);
    }
    resize(fit.normal);
    if (fit.maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

bool ReaderWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        return performKeyEquivalent(key) || performWindowKey(key);
    }
    // Seen here before the window's own filters (the toolbar's among them) act on it.
    if (event->type() == QEvent::WindowBlocked && watched == this) {
        focusBeforeSheet_ = focusWidget();
    }
    return QMainWindow::eventFilter(watched, event);
}

bool ReaderWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowBlocked:
        // Seen once the window's filters have acted on it.
        focusDuringSheet_ = focusWidget();
        break;
    case QEvent::WindowUnblocked:
        // After the window's filters have acted on it, and after what they left for later (the
        // toolbar enables its items again).
        QMetaObject::invokeMethod(
            this, [this] { returnFocusAfterSheet(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void ReaderWindow::returnFocusAfterSheet() {
    QWidget* previous = std::exchange(focusBeforeSheet_, nullptr);
    QWidget* during = std::exchange(focusDuringSheet_, nullptr);
    // Nothing to give back, the focus moved on purpose meanwhile, or another sheet is up.
    if (previous == nullptr || previous == during || focusWidget() != during ||
        hasAttachedSheet(this)) {
        return;
    }
    if (previous->window() == this && previous->isEnabled() && previous->isVisible()) {
        previous->setFocus(Qt::OtherFocusReason);
    }
}

bool ReaderWindow::focusNextPrevChild(bool next) {
    QWidget* target = readerNextKeyView(*this, focusWidget(), next);
    if (target == nullptr) {
        return QMainWindow::focusNextPrevChild(next);
    }
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

ReaderMainSplitter::ReaderMainSplitter(QWidget* sidebar, QWidget* content, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent) {
    setObjectName(u"reader-split"_s);
    setChildrenCollapsible(false);
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    sidebar->setMaximumWidth(sidebarMaximumWidth);
    content->setMinimumWidth(contentMinimumWidth);
    addWidget(sidebar);
    addWidget(content);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setCollapsible(0, true);
    setCollapsible(1, false);
}

int ReaderMainSplitter::preferredSidebarWidth(int totalWidth) {
    const int wanted = static_cast<int>(std::lround(sidebarFraction * totalWidth));
    return std::clamp(wanted, sidebarMinimumWidth, sidebarMaximumWidth);
}

void ReaderMainSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    if (sized_ || event->size().width() <= 0 || count() < 2) {
        return;
    }
    sized_ = true;
    const int total = event->size().width() - handleWidth();
    const int sidebarWidth = preferredSidebarWidth(total);
    setSizes({sidebarWidth, std::max(total - sidebarWidth, contentMinimumWidth)});
}

} // namespace orrisweave
