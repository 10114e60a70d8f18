#pragma once

#include <QLabel>

namespace orrisweave {

// One line of plain text that ends in an ellipsis when it does not fit, instead of widening what
// holds it. Its text is never read as markup.
class ReaderLineLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ReaderLineLabel(QWidget* parent = nullptr);

    // The text as drawn `width` pixels wide.
    QString visibleText(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orrisweave
