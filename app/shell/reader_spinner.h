#pragma once

#include <QProgressBar>
#include <QTimer>

namespace orrisweave {

// A small spinning progress indicator for work of unknown length. It is a busy progress bar for
// accessibility, drawn as a ring of ticks that turns while animating and not at all while
// stopped.
class ReaderSpinner final : public QProgressBar {
    Q_OBJECT

public:
    explicit ReaderSpinner(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return turning_.isActive(); }

    QSize sizeHint() const override { return {16, 16}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer turning_;
    int step_ = 0;
};

} // namespace orrisweave
