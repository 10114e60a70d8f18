/*
 * Draws one sidebar row from small painted widgets. configure hands a SidebarCellContent to the
 * title, symbols, dot and spinner, then applyColors tints them from the palette, isStatus_ and
 * emphasized_. Because the parts hold copies of their colours, applyColors has to run again after
 * a change to any of these, which configure, setEmphasized and changeEvent see to. Emphasis is not
 * part of the content: a reused cell keeps it until setEmphasized is called.
 */
#include "app/shell/sidebar_cell_view.h"

#include "app/shell/accessible_text_change.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_contrast.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_symbol_icon.h"
#include "app/shell/reader_text_line.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr int titleTextSize = 13;
constexpr int leadingInset = 6;
constexpr int trailingInset = 10;
constexpr int spacing = 8;

} // namespace

SidebarUpdateIndicator::SidebarUpdateIndicator(QWidget* parent)
    : QWidget(parent), color_(palette().color(QPalette::Highlight)) {}

void SidebarUpdateIndicator::setColor(const QColor& color) {
    color_ = color;
    update();
}

void SidebarUpdateIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the circle has no outline; its size is that of the widget, which the cell
    // fixes at dotSide.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

SidebarSymbolView::SidebarSymbolView(QWidget* parent) : QWidget(parent) {}

void SidebarSymbolView::setSymbol(const QString& symbol) {
    // configure calls this on every pass, so an unchanged name skips the icon lookup and the
    // repaint.
    if (symbol == symbol_) {
        return;
    }
    symbol_ = symbol;
    // An empty name leaves a null icon, which paintEvent takes as nothing to draw.
    icon_ = symbol.isEmpty() ? QIcon() : readerSymbolIcon(symbol);
    update();
}

void SidebarSymbolView::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void SidebarSymbolView::paintEvent(QPaintEvent*) {
    if (icon_.isNull()) {
        return;
    }
    // The icon's shape in the tint colour, as a template image.
    QPixmap shape = icon_.pixmap(size(), devicePixelRatioF());
    QPainter tinting(&shape);
    // SourceIn keeps the image's transparency and replaces its colours, so the fill below tints
    // only the symbol's shape. This is done on the pixmap, since on the widget it would also
    // affect what is already painted there.
    tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tinting.fillRect(shape.rect(), tint_);
    // Painting on the pixmap has to end before another painter draws it.
    tinting.end();
    QPainter painter(this);
    painter.drawPixmap(rect(), shape);
}

SidebarTitleLabel::SidebarTitleLabel(QWidget* parent) : QWidget(parent) {
    // Gives way to the symbol and the slot: the title takes what is left and elides.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
}

void SidebarTitleLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

QString SidebarTitleLabel::displayedText() const {
    // Elided afresh from the present font and width, so there is no stored text to renew after a
    // resize.
    return elidedLine(text_, QFontMetricsF(font()), width());
}

void SidebarTitleLabel::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

QSize SidebarTitleLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize SidebarTitleLabel::minimumSizeHint() const {
    // The zero width lets the cell become narrower than its title, while the height still holds
    // one line.
    return {0, fontMetrics().height()};
}

void SidebarTitleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    drawTextLine(painter, rect(), text_);
}

SidebarCellView::SidebarCellView(QWidget* parent)
    : QWidget(parent), titleLabel_(new SidebarTitleLabel), symbolView_(new SidebarSymbolView),
      failureSymbol_(new SidebarSymbolView), updateIndicator_(new SidebarUpdateIndicator),
      refreshSpinner_(new ReaderSpinner), activitySlot_(new QWidget) {
    setObjectName(u"SidebarCell"_s);
    symbolView_->setFixedSize(symbolSide, symbolSide);
    failureSymbol_->setObjectName(u"channel-refresh-failure"_s);
    failureSymbol_->setFixedSize(slotSide, slotSide);
    // This icon never changes; configure only shows or hides it and sets its texts.
    failureSymbol_->setSymbol(u"dialog-warning"_s);
    activitySlot_->setFixedSize(slotSide, slotSide);
    refreshSpinner_->setFixedSize(slotSide, slotSide);
    updateIndicator_->setFixedSize(dotSide, dotSide);

    updateIndicator_->setAccessibleName(u"Updated since last visit"_s);
    refreshSpinner_->setObjectName(u"channel-refresh-spinner"_s);

    auto* slotLayout = new QGridLayout(activitySlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The dot and the spinner lie centred in the same grid cell, so changing from one to the other
    // moves nothing.
    slotLayout->addWidget(updateIndicator_, 0, 0, Qt::AlignCenter);
    slotLayout->addWidget(refreshSpinner_, 0, 0, Qt::AlignCenter);

    // Hidden parts take no room.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(leadingInset, 0, trailingInset, 0);
    row->setSpacing(spacing);
    row->addWidget(symbolView_, 0, Qt::AlignVCenter);
    row->addWidget(titleLabel_, 1, Qt::AlignVCenter);
    row->addWidget(failureSymbol_, 0, Qt::AlignVCenter);
    row->addWidget(activitySlot_, 0, Qt::AlignVCenter);

    // Starts the cell as an empty header row, so the symbol, failure, slot and spinner are hidden
    // before the first real row arrives.
    configure(sidebarCellContent(SidebarHeaderRow{}));
}

void SidebarCellView::configure(const SidebarCellContent& content) {
    // Stored before applyColors runs at the end, which chooses the title and symbol colours by it.
    isStatus_ = content.isStatus;

    titleLabel_->setText(content.title);
    // Starts from the cell's own font and sets the weight both ways; otherwise a view row in a
    // cell that last showed a Channel would stay semibold.
    QFont font = this->font();
    font.setPixelSize(titleTextSize);
    font.setWeight(content.isSemibold ? QFont::DemiBold : QFont::Normal);
    titleLabel_->setFont(font);

    symbolView_->setSymbol(content.symbol.value_or(QString()));
    symbolView_->setVisible(content.symbol.has_value());

    // The sidebar fills its cells on every pass (a selection, the focus coming or going, a
    // scroll, each change of refresh state), mostly with what they show already: only texts that
    // change are set. A hidden part keeps its texts until it shows again: nobody can reach it.
    if (content.failure) {
        changeAccessibleName(*failureSymbol_, *content.failure);
        changeAccessibleDescription(*failureSymbol_, accessibleText(content.failureMessage));
    }
    // Unlike the two texts above, the tool tip is emptied when there is no failure.
    failureSymbol_->setToolTip(content.failure ? plainToolTip(content.failureMessage) : QString());
    failureSymbol_->setVisible(content.failure.has_value());

    // A hidden slot also hides the dot and spinner inside it, whatever their own flags say.
    activitySlot_->setVisible(content.isActivitySlotVisible);
    updateIndicator_->setVisible(content.isUpdateDotVisible);
    updateIndicator_->setObjectName(content.updateDotIdentifier);

    if (content.isRefreshing) {
        changeAccessibleName(*refreshSpinner_, u"Refreshing "_s + content.title);
    }
    refreshSpinner_->setVisible(content.isRefreshing);
    // The cell may have shown a refreshing row before, so the animation is stopped explicitly as
    // well as hidden.
    if (content.isRefreshing) {
        refreshSpinner_->startAnimation();
    } else {
        refreshSpinner_->stopAnimation();
    }

    // Addresses and messages come from outside: shown as plain text.
    setToolTip(content.toolTip ? plainToolTip(*content.toolTip) : QString());
    const QString name = accessibleText(content.title);
    changeAccessibleName(*this, name);
    // Without help of its own the cell says what its tool tip says, in plain text.
    const QString description =
        content.help.isEmpty() && content.toolTip ? accessibleText(*content.toolTip) : content.help;
    changeAccessibleDescription(*this, description);
    // The title is named after itself, so that nothing unnamed speaks up when the help changes.
    changeAccessibleName(*titleLabel_, name);
    changeAccessibleDescription(*titleLabel_, description);

    applyColors();
}

void SidebarCellView::setEmphasized(bool emphasized) {
    if (emphasized == emphasized_) {
        return;
    }
    emphasized_ = emphasized;
    applyColors();
}

void SidebarCellView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The parts do not follow the palette themselves, so without this they would keep the old
    // theme's colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColors();
    }
}

void SidebarCellView::applyColors() {
    const QPalette& colors = palette();
    const QColor accent = colors.color(QPalette::Highlight);
    // Emphasis wins over status: a single colour serves all parts, so they stay readable on the
    // selection.
    if (emphasized_) {
        const QColor selected = selectedTextColour(colors);
        titleLabel_->setTextColor(selected);
        symbolView_->setTint(selected);
        failureSymbol_->setTint(selected);
        updateIndicator_->setColor(selected);
        return;
    }
    const QColor secondary = colors.color(QPalette::PlaceholderText);
    failureSymbol_->setTint(colors.color(QPalette::WindowText));
    // For example, an unselected Channel has a title in the window text colour and a symbol in the
    // accent, while a status row has both in the secondary colour.
    titleLabel_->setTextColor(isStatus_ ? secondary : colors.color(QPalette::WindowText));
    symbolView_->setTint(isStatus_ ? secondary : accent);
    updateIndicator_->setColor(accent);
}

} // namespace orrisweave
