#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace orrisweave {

// A line or two of plain text in a placement row: wrapped at word boundaries (anywhere inside a
// word longer than the line) and cut with an ellipsis at the end of its last allowed line. It
// draws the text itself, so nothing in it is ever read as markup, and it takes no input. However
// long the text, only what its lines can show is laid out.
class ReaderRowLabel final : public QWidget {
    Q_OBJECT

public:
    ReaderRowLabel(QString text, const QFont& font, int maximumLines,
                   QPalette::ColorRole colorRole = QPalette::WindowText, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(QString text);
    int maximumLines() const { return maximumLines_; }
    // The text as it is drawn `width` wide: its lines joined with line breaks, the last one cut.
    QStringList visibleLines(int width) const;

    // The height of one line of `font`: ascent, descent and leading, rounded up.
    static int lineHeight(const QFont& font);
    // The height `text` takes wrapped at `width`, counting at most `maximumLines` lines.
    static int wrappedHeight(const QString& text, const QFont& font, int width, int maximumLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    int maximumLines_;
    // What the last width asked wrapped to; every paint and layout pass asks again, and wrapping
    // shapes the text. Forgotten when the font changes (the text never does).
    mutable int linesWidth_ = -1;
    mutable QStringList lines_;
    mutable int heightWidth_ = -1;
    mutable int height_ = 0;
};

} // namespace orrisweave
