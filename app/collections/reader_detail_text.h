#pragma once

#include "app/shell/reader_action_button.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace orrisweave {

// A word-wrapped label of a detail pane, as wide as it is given, that lays its text out only for
// the width it has. A selectable label lays its text out twice for every height asked, and several
// more times for its size hints, which look for a pleasing shape; this one remembers its height
// at the last width asked and gives hints from it.
class ReaderDetailLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ReaderDetailLabel(QWidget* parent = nullptr) : QLabel(parent) {}

    int heightForWidth(int width) const override;
    // Its height at its present width; one line before it has one.
    QSize sizeHint() const override;
    // One line high; as narrow as any width, since it wraps within what it is given.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    mutable QString measuredText_;
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = -1;
};

// A publisher's text in a detail pane. Texts can run to a megabyte and a wrapped label lays out
// all it holds, so a longer text shows its start, ended by an ellipsis, above a "Show Full Text"
// button. The button puts the whole text in its place in a read-only view of bounded height that
// scrolls on its own and lays out only what it shows; keyboard focus moves into it.
class ReaderDetailText final : public QWidget {
    Q_OBJECT

public:
    // `start` shows a text or its start (and this takes it). When it shows only the start,
    // `whole` makes the whole text, once the reader asks for it with the button; when it shows
    // all, `whole` is empty. The label is named `name`, its button `name` + "-full-text", and
    // the whole-text view takes the name.
    ReaderDetailText(QLabel* start, std::function<QString()> whole, const QString& name,
                     QWidget* parent = nullptr);

    // The label showing the text or its start; the whole-text view takes its font and colour.
    QLabel* label() const { return label_; }
    // The button that shows the whole text; null for a text that shows whole.
    ReaderActionButton* fullTextButton() const { return button_; }
    void showFullText();

    // Its height at its present width (before it has one, at the width of what holds it). A
    // layout would otherwise ask the label for its height at the button's width, the widest
    // hint left once the label's is ignored.
    QSize sizeHint() const override;

private:
    std::function<QString()> whole_;
    QVBoxLayout* layout_;
    QPointer<QLabel> label_;
    QPointer<ReaderActionButton> button_;
};

// Publisher texts can run to a megabyte. A detail pane shows the start of a longer text, more
// than a window shows at once; names, set large or beside a value, get less.
inline constexpr qsizetype longestShownText = 512;
inline constexpr qsizetype longestShownName = 160;

// A detail pane's label of `text` as written: word-wrapped, selectable, never widening the pane.
ReaderDetailLabel* wrappingDetailLabel(const QString& text, const QFont& font,
                                       QPalette::ColorRole color, QWidget* parent = nullptr);

// `text` in a detail pane, named `name`: its first `longest` characters, with the whole a button
// away when it is longer.
ReaderDetailText* boundedDetailText(const QString& text, qsizetype longest, const QString& name,
                                    const QFont& font, QPalette::ColorRole color,
                                    QWidget* parent = nullptr);

} // namespace orrisweave
