#pragma once

#include <QLabel>
#include <optional>

namespace orrisweave {

// One line of plain text that ends in an ellipsis when it does not fit, instead of widening what
// holds it. Its text is never read as markup; line breaks in it show as spaces. However long the
// text, only the start that one line can show is measured and drawn. It reads in the direction
// of its own script: a right-to-left text stands at the right and loses its end on the left.
class ReaderLineLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ReaderLineLabel(QWidget* parent = nullptr);

    // The text as drawn `width` pixels wide.
    QString visibleText(int width) const;

    // The line stands at the edge where `direction` starts, whatever its own script, so it lines
    // up with a line above it; none (the default) puts it where its own script starts.
    void setEdge(std::optional<Qt::LayoutDirection> direction);

    // As wide as the whole line (or as much of it as a line could show) and one line high.
    QSize sizeHint() const override;
    // One line high, and narrow enough to shrink to an ellipsis.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The start of the text one line can show, line breaks made spaces, and an ellipsis when
    // more follows.
    QString shownLine() const;

    std::optional<Qt::LayoutDirection> edge_;
};

} // namespace orrisweave
