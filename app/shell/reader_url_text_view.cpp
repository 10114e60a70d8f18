#include "app/shell/reader_url_text_view.h"

#include "app/shell/reader_text_size.h"

#include <QAbstractTextDocumentLayout>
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

    // The address goes in as text with a link format, never as markup; the link is drawn like
    // the rest of the text, without the usual link colour or underline.
    QTextCharFormat format;
    format.setFont(font);
    format.setAnchor(true);
    format.setAnchorHref(url.absoluteString());
    format.setForeground(secondaryTextColor(palette()));
    format.setFontUnderline(false);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(url.absoluteString(), format);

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
        return kMinimumHeight;
    }
    // Measured on a copy, so asking about another width leaves the shown layout alone.
    const std::unique_ptr<QTextDocument> measured(shown->clone());
    measured->setTextWidth(std::max(1, width));
    const qreal used = measured->documentLayout()->documentSize().height();
    return std::max(kMinimumHeight, static_cast<int>(std::ceil(used)));
}

QSize ReaderURLTextView::sizeHint() const {
    return {0, heightForWidth(viewport()->width())};
}

QSize ReaderURLTextView::minimumSizeHint() const {
    return {0, kMinimumHeight};
}

void ReaderURLTextView::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    // The secondary colour follows the palette (a switch to a dark theme, for one).
    if (event->type() == QEvent::PaletteChange) {
        QTextCharFormat colour;
        colour.setForeground(secondaryTextColor(palette()));
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        cursor.mergeCharFormat(colour);
    }
}

void ReaderURLTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // The height follows the width; a change of height alone changes nothing.
    if (event->oldSize().width() != event->size().width()) {
        updateGeometry();
    }
}

} // namespace orrisweave
