/*
 * Works out which widgets of a window Tab stops at and in what order: those in toolbars first,
 * sorted from the leading edge, then the rest as the focus chain has them. Both readerKeyViewStops
 * and readerNextKeyView build this order afresh at each call and leave Qt's own chain as it is.
 * Panes are marked separately, through a dynamic property.
 */
#include "app/shell/reader_key_view_loop.h"

#include <QSet>
#include <QToolBar>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace orrisweave {

namespace {

constexpr char paneProperty[] = "orrisweaveReaderPane";

QWidget* focusTarget(QWidget* widget) {
    while (QWidget* proxy = widget->focusProxy()) {
        widget = proxy;
    }
    return widget;
}

// Both the widget in the chain and the one its proxies lead to must be enabled and visible.
// Visibility is taken relative to the window, so a window not yet shown has its stops too.
bool isStop(QWidget* widget, QWidget* target, const QWidget& window) {
    return !widget->isWindow() && target->window() == &window &&
           (target->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() &&
           target->isEnabled() && widget->isVisibleTo(&window) && target->isVisibleTo(&window);
}

const QToolBar* enclosingToolBar(const QWidget* widget, const QWidget& window) {
    for (; widget != nullptr && widget != &window; widget = widget->parentWidget()) {
        if (const auto* toolbar = qobject_cast<const QToolBar*>(widget)) {
            return toolbar;
        }
    }
    return nullptr;
}

// The window's focus chain with the toolbars' widgets first, in the order they stand there.
std::vector<QWidget*> orderedChain(const QWidget& window) {
    std::vector<QWidget*> toolbar;
    std::vector<QWidget*> rest;
    for (QWidget* widget = window.nextInFocusChain(); widget != nullptr && widget != &window;
         widget = widget->nextInFocusChain()) {
        (enclosingToolBar(widget, window) != nullptr ? toolbar : rest).push_back(widget);
    }
    const bool rightToLeft = window.isRightToLeft();
    const auto leading = [&window, rightToLeft](const QWidget* widget) {
        const QPoint origin = widget->mapTo(&window, QPoint(0, 0));
        // Negating the right edge makes an ascending sort run from right to left: a widget at x
        // 300, 50 wide, gives -350 and comes before one at x 100, 50 wide, with -150.
        return rightToLeft ? -(origin.x() + widget->width()) : origin.x();
    };
    std::stable_sort(toolbar.begin(), toolbar.end(),
                     [&](const QWidget* a, const QWidget* b) { return leading(a) < leading(b); });
    toolbar.insert(toolbar.end(), rest.begin(), rest.end());
    return toolbar;
}

} // namespace

std::vector<QWidget*> readerKeyViewStops(const QWidget& window) {
    std::vector<QWidget*> stops;
    QSet<QWidget*> seen;
    for (QWidget* widget : orderedChain(window)) {
        QWidget* target = focusTarget(widget);
        if (isStop(widget, target, window) && !seen.contains(target)) {
            seen.insert(target);
            stops.push_back(target);
        }
    }
    return stops;
}

QWidget* readerNextKeyView(const QWidget& window, const QWidget* from, bool next) {
    const std::vector<QWidget*> chain = orderedChain(window);
    const auto count = static_cast<std::ptrdiff_t>(chain.size());
    // Each place's stop, or null; a widget that several places hand their focus to is the stop
    // of the first of them only.
    std::vector<QWidget*> stops(chain.size(), nullptr);
    QSet<QWidget*> seen;
    std::ptrdiff_t position = -1;
    // Where the starting widget itself stands, used when it is no stop, so that the search still
    // goes on from there.
    std::ptrdiff_t ownPlace = -1;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        QWidget* widget = chain[std::size_t(i)];
        QWidget* target = focusTarget(widget);
        if (isStop(widget, target, window) && !seen.contains(target)) {
            seen.insert(target);
            stops[std::size_t(i)] = target;
            if (target == from && position < 0) {
                position = i;
            }
        }
        if (widget == from && ownPlace < 0) {
            ownPlace = i;
        }
    }
    if (position < 0) {
        // A start outside the chain enters at the near end: with 5 places, next begins at 4 and
        // steps to 0, while previous begins at 0 and steps to -1, which the double remainder below
        // turns into 4.
        position = ownPlace >= 0 ? ownPlace : (next ? count - 1 : 0);
    }
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        const std::ptrdiff_t place =
            ((next ? position + step : position - step) % count + count) % count;
        QWidget* stop = stops[std::size_t(place)];
        // The last step returns to the starting place, so a sole stop that is also the start gives
        // null.
        if (stop != nullptr && stop != from) {
            return stop;
        }
    }
    return nullptr;
}

void markReaderPane(QWidget& pane) {
    pane.setProperty(paneProperty, true);
}

bool isReaderPane(const QWidget& widget) {
    return widget.property(paneProperty).toBool();
}

} // namespace orrisweave
