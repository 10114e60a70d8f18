/*
 * Each opacity change, a fade's tick or an immediate one, goes through one setter that clamps it,
 * shows or hides the widget and repaints.
 */
#include "app/reading-views/article_page_curtain.h"

#include <QPainter>
#include <algorithm>

namespace orrisweave {

ArticlePageCurtain::ArticlePageCurtain(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(static_cast<int>(kFadeDuration.count()));
    connect(&fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPageOpacity(value.toReal()); });
}

void ArticlePageCurtain::cover() {
    // A fade left running would raise the opacity again on its next tick.
    fade_.stop();
    setPageOpacity(0);
}

void ArticlePageCurtain::reveal(bool animated) {
    fade_.stop();
    if (!animated) {
        setPageOpacity(1);
        return;
    }
    // A reveal repeated at 0.4 goes on from 0.4, without a jump.
    fade_.setStartValue(pageOpacity_);
    fade_.start();
}

void ArticlePageCurtain::setPageOpacity(qreal opacity) {
    pageOpacity_ = std::clamp<qreal>(opacity, 0, 1);
    setVisible(pageOpacity_ < 1);
    update();
}

void ArticlePageCurtain::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor background = palette().color(QPalette::Base);
    // At page opacity 0.25 the cover is painted with alpha 0.75.
    background.setAlphaF(static_cast<float>(1 - pageOpacity_));
    painter.fillRect(rect(), background);
}

} // namespace orrisweave
