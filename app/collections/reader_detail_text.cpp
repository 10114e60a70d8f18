#include "app/collections/reader_detail_text.h"

#include "app/shell/plain_text.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orrisweave {

int ReaderDetailLabel::heightForWidth(int width) const {
    // The text is held, not copied: a label given new text holds other data.
    const QString& shown = text();
    if (width != measuredWidth_ || shown.constData() != measuredText_.constData() ||
        shown.size() != measuredText_.size()) {
        measuredText_ = shown;
        measuredWidth_ = width;
        measuredHeight_ = QLabel::heightForWidth(width);
    }
    return measuredHeight_;
}

QSize ReaderDetailLabel::sizeHint() const {
    // Before its first layout a label has no width of its own, and its height waits for one.
    constexpr int unlaidWidth = 240;
    if (!testAttribute(Qt::WA_Resized) || width() <= 0) {
        return {unlaidWidth, minimumSizeHint().height()};
    }
    return {width(), heightForWidth(width())};
}

QSize ReaderDetailLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

void ReaderDetailLabel::changeEvent(QEvent* event) {
    // A new font or style changes every line's height.
    measuredWidth_ = -1;
    QLabel::changeEvent(event);
}

namespace {

// The whole-text view's height in lines: a good part of a pane, and never all of it.
constexpr int fullTextLines = 12;

} // namespace

ReaderDetailText::ReaderDetailText(QLabel* start, std::function<QString()> whole,
                                   const QString& name, QWidget* parent)
    : QWidget(parent), whole_(std::move(whole)), layout_(new QVBoxLayout(this)), label_(start) {
    label_->setObjectName(name);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    layout_->addWidget(label_);
    if (!whole_) {
        return;
    }
    QPointer<ReaderDetailText> shown(this);
    button_ = new ReaderActionButton(u"Show Full Text"_s, [shown] {
        if (shown) {
            shown->showFullText();
        }
    });
    button_->setObjectName(name.isEmpty() ? u"full-text"_s : name + u"-full-text"_s);
    layout_->addWidget(button_, 0, Qt::AlignLeft);
}

QSize ReaderDetailText::sizeHint() const {
    int width = this->width();
    if (!testAttribute(Qt::WA_Resized)) {
        // Before its first layout it stands as wide as what holds it, the width it most often
        // gets there.
        const QWidget* holder = parentWidget();
        if (holder == nullptr || !holder->testAttribute(Qt::WA_Resized)) {
            return QWidget::minimumSizeHint();
        }
        width = holder->contentsRect().width();
    }
    return {width, heightForWidth(width)};
}

void ReaderDetailText::showFullText() {
    if (label_.isNull() || button_.isNull()) {
        return;
    }
    auto* view = new QPlainTextEdit(this);
    view->setObjectName(label_->objectName());
    view->setAccessibleName(label_->accessibleName());
    view->setFont(label_->font());
    QPalette colours = view->palette();
    colours.setColor(QPalette::Text, label_->palette().color(label_->foregroundRole()));
    view->setPalette(colours);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    view->setPlainText(whole_());
    const int frame = 2 * view->frameWidth();
    const int margin = 2 * qRound(view->document()->documentMargin());
    view->setFixedHeight(view->fontMetrics().lineSpacing() * fullTextLines + frame + margin);
    layout_->replaceWidget(label_, view);
    delete label_.data();
    delete button_.data();
    view->show();
    view->setFocus(Qt::OtherFocusReason);
}

ReaderDetailLabel* wrappingDetailLabel(const QString& text, const QFont& font,
                                       QPalette::ColorRole color, QWidget* parent) {
    auto* label = new ReaderDetailLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setForegroundRole(color);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A selectable label takes the focus only from a click; Tab stops at every text of a pane
    // too, so that a screen reader reads it there.
    label->setFocusPolicy(Qt::StrongFocus);
    // Long words never widen the pane; the label wraps within what it is given, as tall as its
    // lines at that width. (A new size policy drops the height for width that word wrap set.)
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

ReaderDetailText* boundedDetailText(const QString& text, qsizetype longest, const QString& name,
                                    const QFont& font, QPalette::ColorRole color, QWidget* parent) {
    QString start = textStart(text, longest);
    std::function<QString()> whole;
    if (start.size() != text.size()) {
        whole = [text] { return text; };
    }
    return new ReaderDetailText(wrappingDetailLabel(start, font, color), std::move(whole), name,
                                parent);
}

} // namespace orrisweave
