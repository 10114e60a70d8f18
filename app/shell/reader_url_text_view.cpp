#include "app/shell/reader_url_text_view.h"

#include "app/shell/reader_text_size.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

QColor secondaryTextColor(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

} // namespace

ReaderURLTextView::ReaderURLTextView(const ChannelURL& url, std::function<void()> openLink,
                                     QWidget* parent)
    : QTextBrowser(parent), openLink_(std::move(openLink)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 0, 0, 0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);

    const QFont font = readerFont(12);
    setFont(font);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(0);

    // The address goes in as text with a link format, never as markup; unless asked otherwise,
    // the link is drawn like the rest of the text, without the usual link colour or underline.
    QTextCharFormat format;
    format.setFont(font);
    format.setAnchor(true);
    format.setAnchorHref(url.absoluteString());
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(url.absoluteString(), format);
    applyTextStyle();

    setAccessibleName(u"Destination: "_s + url.absoluteString());

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    connect(this, &QTextBrowser::anchorClicked, this, [this] {
        if (openLink_) {
            openLink_();
        }
    });
}

int ReaderURLTextView::heightForWidth(int width) const {
    const QTextDocument* shown = document();
    if (!shown) {
        return minimumHeight;
    }
    // Measured on a copy, so asking about another width leaves the shown layout alone.
    const std::unique_ptr<QTextDocument> measured(shown->clone());
    measured->setTextWidth(std::max(1, width));
    const qreal used = measured->documentLayout()->documentSize().height();
    return std::max(minimumHeight, static_cast<int>(std::ceil(used)));
}

QSize ReaderURLTextView::sizeHint() const {
    return {0, heightForWidth(viewport()->width())};
}

QSize ReaderURLTextView::minimumSizeHint() const {
    return {0, minimumHeight};
}

void ReaderURLTextView::setLinkStyle(bool linkStyle) {
    if (linkStyle_ != linkStyle) {
        linkStyle_ = linkStyle;
        applyTextStyle();
    }
}

void ReaderURLTextView::applyTextStyle() {
    QTextCharFormat style;
    style.setForeground(linkStyle_ ? palette().color(QPalette::Link)
                                   : secondaryTextColor(palette()));
    style.setFontUnderline(linkStyle_);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(style);
}

void ReaderURLTextView::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    // The colour follows the palette (a switch to a dark theme, for one).
    if (event->type() == QEvent::PaletteChange) {
        applyTextStyle();
    }
}

bool ReaderURLTextView::focusNextPrevChild(bool next) {
    // Past the text view's walk between links, to the widget's own, which asks its window.
    return QWidget::focusNextPrevChild(next);
}

void ReaderURLTextView::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                  event->key() == Qt::Key_Space)) {
        if (openLink_) {
            openLink_();
        }
        event->accept();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void ReaderURLTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // The height follows the width; a change of height alone changes nothing.
    if (event->oldSize().width() != event->size().width()) {
        updateGeometry();
    }
}

} // namespace orrisweave
