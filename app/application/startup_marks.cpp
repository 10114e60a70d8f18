/*
 * Times the first paint of the window and of the active interface through an event filter on the
 * application object. The two marks are tested separately for each paint event, so a single paint
 * can write both. Once both flags are set the filter removes itself, and later events cost
 * nothing.
 */
#include "app/application/startup_marks.h"

#include "app/shell/content_view_controller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace orrisweave {

bool StartupMarks::isRequested() {
    return qEnvironmentVariable("ORRISWEAVE_STARTUP_MARKS") == QLatin1StringView("1");
}

StartupMarks::StartupMarks(QWidget& window, ContentViewController* content, QObject* parent)
    : QObject(parent), window_(&window), content_(content) {
    QCoreApplication::instance()->installEventFilter(this);
}

StartupMarks::~StartupMarks() {
    // The application object may already be gone. Removing a filter that has removed itself before
    // does no harm.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool StartupMarks::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) {
        return false;
    }
    const auto& widget = static_cast<const QWidget&>(*watched);
    // window() gives the top-level widget, so a child's paint counts too. Filters run before the
    // receiver, so the time is taken before the painting is done.
    if (!windowShown_ && window_ && widget.window() == window_) {
        windowShown_ = true;
        write("window-shown");
    }
    if (!channelPresented_ && paintsActiveInterface(widget)) {
        channelPresented_ = true;
        write("channel-presented");
    }
    if (windowShown_ && channelPresented_) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    return false;
}

void StartupMarks::write(const char* mark) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::fprintf(stderr, "orrisweave-startup %s %lld\n", mark, static_cast<long long>(now.count()));
    std::fflush(stderr);
}

bool StartupMarks::paintsActiveInterface(const QWidget& widget) const {
    if (!content_ || !content_->activeInterface()) {
        return false;
    }
    const QWidget* shown = content_->activeInterface()->widget();
    return shown && (&widget == shown || shown->isAncestorOf(&widget));
}

} // namespace orrisweave
