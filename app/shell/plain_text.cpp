/*
 * Prepares outside text for labels, tool tips and assistive tools: it is shown as plain text, and
 * cut to a bound where its length matters.
 */
#include "app/shell/plain_text.h"

#include "app/shell/accessible_text_change.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

namespace orrisweave {

QLabel* plainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString textStart(const QString& text, qsizetype longest) {
    if (text.size() <= longest) {
        return text;
    }
    // With `longest` 4 and "abc" followed by one emoji and "d", unit 4 is the emoji's second half,
    // so the cut moves to 3 and gives "abc" and the ellipsis.
    const qsizetype end = text.at(longest).isLowSurrogate() ? longest - 1 : longest;
    return text.first(end) + u'\u2026';
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // The cut comes before the conversion, so it can never fall inside a tag or an escaped
    // character.
    return Qt::convertFromPlainText(textStart(text, longestToolTip), Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    if (const QString tip = plainToolTip(text); widget.toolTip() != tip) {
        widget.setToolTip(tip);
    }
    changeAccessibleDescription(widget, accessibleText(text));
}

QString accessibleText(const QString& text) {
    return textStart(text, longestAccessibleText);
}

} // namespace orrisweave
