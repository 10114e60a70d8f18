#pragma once

#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <vector>

namespace orrisweave {

// The Browse strip: its arranged views side by side from the left, each as wide as its fixed
// width, all as high as the strip.
class ReaderColumnStackView final : public QWidget {
    Q_OBJECT

public:
    explicit ReaderColumnStackView(QWidget* parent = nullptr);

    const std::vector<QWidget*>& arrangedViews() const { return arranged_; }
    void insertArrangedView(std::size_t index, QWidget* view);
    void removeArrangedView(QWidget* view);
    // Places the arranged views `height` high and sizes the strip to hold them.
    void arrange(int height);

private:
    std::vector<QWidget*> arranged_;
};

// The horizontal scroll view around the strip. The strip scrolls only sideways, and only by
// this view's own wheel rule: horizontal motion, or vertical motion with Shift held, moves it;
// plain vertical motion that reaches it does nothing and goes no further. After every resize it
// runs `didLayout`, where the controller lays the strip out for the new size.
class ReaderColumnScrollView final : public QScrollArea {
    Q_OBJECT

public:
    explicit ReaderColumnScrollView(QWidget* parent = nullptr);

    void setDidLayout(std::function<void()> action) { didLayout_ = std::move(action); }
    // Brings the scroll bar's range and the strip's place in line with the strip's size now: the
    // scroll area learns of a new size only from the strip's resize event, which a hidden strip
    // does not get until it is shown.
    void followStrip();
    // Scrolls the least distance that shows `view`, one of the strip's views, whole; one wider
    // than the viewport shows from its left edge.
    void reveal(const QWidget* view);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::function<void()> didLayout_;
};

} // namespace orrisweave
