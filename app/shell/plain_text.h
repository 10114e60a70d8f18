#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace orrisweave {

// Text from outside (manifests, servers, the directory, file names) is never rendered as rich
// text: Qt would otherwise guess at markup, which can load local files.

// A label that shows `text` exactly as written.
QLabel* plainTextLabel(const QString& text, QWidget* parent = nullptr);

// Outside text can run to a megabyte, and whatever shows it lays out all it is given. These
// bounds keep what a tool tip or an assistive tool gets to more than it is useful to read.
inline constexpr qsizetype longestToolTip = 1024;
inline constexpr qsizetype longestAccessibleText = 4096;

// `text`, or its first `longest` characters (never half a surrogate pair) and an ellipsis.
QString textStart(const QString& text, qsizetype longest);

// A tool tip that shows `text` exactly as written, line breaks kept, cut to the start a tool tip
// can show. Qt guesses whether a tool tip is markup, so plain text is escaped and marked up on
// purpose.
QString plainToolTip(const QString& text);

// Gives `widget` the tool tip plainToolTip(text) and, as its accessible description, the same
// text as plain text: without a description of its own, assistive tools would read the tool
// tip's markup aloud.
void setPlainToolTip(QWidget& widget, const QString& text);

// An accessible name or description of outside text: its start, as much as one would listen to.
QString accessibleText(const QString& text);

} // namespace orrisweave
