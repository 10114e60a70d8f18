#pragma once

#include <QPointer>
#include <QWidget>

namespace orrisweave {

// The keyboard focus of one window, drawn as a ring around the focused widget, so that every
// place the Tab key stops at shows where the keys go, whatever the widget draws of its own focus
// (a table without a selection, a scroll view, a label). The ring is a child of the window laid
// over everything else; it takes no input and follows the widget as it moves, scrolls or is
// clipped by what holds it.
//
// It shows while the reader works the window from the keyboard: from the first key press in the
// window until the next mouse press there, so a click does not frame what it clicked. It hides
// while the window is inactive or holds no focus. Main thread only.
class ReaderFocusRing final : public QWidget {
    Q_OBJECT

public:
    // How far the ring reaches outside the focused widget, and how thick it is.
    static constexpr int outset = 2;
    static constexpr int thickness = 3;

    explicit ReaderFocusRing(QWidget* window);
    ~ReaderFocusRing() override;

    // The widget framed now; null while the ring is hidden.
    QWidget* framedWidget() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();
    bool belongsHere(const QObject* object) const;

    QPointer<QWidget> focused_;
    bool keyboardInUse_ = false;
};

} // namespace orrisweave
