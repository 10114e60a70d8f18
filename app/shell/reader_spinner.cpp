/*
 * Draws a busy indicator whose darkest tick travels round a ring. While the timer runs, each
 * timeout moves step_ on by one and requests a repaint, and paintEvent derives every tick's shade
 * from its distance behind step_.
 */
#include "app/shell/reader_spinner.h"

#include <QPainter>
#include <QPalette>

namespace orrisweave {

namespace {

constexpr int kTicks = 12;
// In milliseconds, so one full turn takes 12 * 80 = 960 ms.
constexpr int kTickInterval = 80;

} // namespace

ReaderSpinner::ReaderSpinner(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 0);
    setTextVisible(false);
    setFixedSize(sizeHint());
    turning_.setInterval(kTickInterval);
    connect(&turning_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kTicks;
        update();
    });
}

void ReaderSpinner::startAnimation() {
    if (!turning_.isActive()) {
        turning_.start();
        update();
    }
}

void ReaderSpinner::stopAnimation() {
    turning_.stop();
    // With the timer stopped, this repaint draws nothing, which clears the ring.
    update();
}

void ReaderSpinner::paintEvent(QPaintEvent*) {
    if (!isAnimating()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(width(), height()) / 2.0;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(radius / 4);
    pen.setCapStyle(Qt::RoundCap);
    for (int tick = 0; tick < kTicks; ++tick) {
        // The newest tick is darkest; the ring fades behind it.
        const int age = (step_ - tick + kTicks) % kTicks;
        // Age 0 gives an alpha of 1.0, age 6 gives 0.625 and age 11 about 0.31, so no tick
        // vanishes.
        color.setAlphaF(1.0 - 0.75 * age / kTicks);
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(tick * 360.0 / kTicks);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

} // namespace orrisweave
