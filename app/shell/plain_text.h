#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace orrisweave {

// Text from outside (manifests, servers, the directory, file names) is never rendered as rich
// text: Qt would otherwise guess at markup, which can load local files.

// A label that shows `text` exactly as written.
QLabel* plainTextLabel(const QString& text, QWidget* parent = nullptr);

// A tool tip that shows `text` exactly as written, line breaks kept. Qt guesses whether a tool
// tip is markup, so plain text is escaped and marked up on purpose.
QString plainToolTip(const QString& text);

} // namespace orrisweave
