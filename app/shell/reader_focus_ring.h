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
// It shows while the reader works the application from the keyboard: from a key press until the
// next mouse press, so a click does not frame what it clicked. A dialog or popover that opens
// while the keyboard is in use frames its first focus at once. It hides while the window holds
// no focus.
//
// The ring is drawn outside the widget, so it covers none of what the widget shows, in the
// window's selection colour made dark or light enough to stand out 3:1 against what it touches
// there, as the window draws it: the widget's edge and what lies around it (a selected or tinted
// row included). Main thread only.
class ReaderFocusRing final : public QWidget {
    Q_OBJECT

public:
    // How far the ring reaches outside the focused widget, and how thick it is.
    static constexpr int outset = 3;
    static constexpr int thickness = 3;
    // The contrast the ring keeps against what is next to it.
    static constexpr double minimumContrast = 3.0;

    explicit ReaderFocusRing(QWidget* window);
    ~ReaderFocusRing() override;

    // From now on every dialog, popover and other window of the application that shows gets a
    // ring of its own (menus and tool tips excepted). Once per application is enough.
    static void frameEveryWindow();

    // The widget framed now; null while the ring is hidden.
    QWidget* framedWidget() const;
    // The colour the ring is drawn in now.
    QColor colour() const { return colour_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();
    bool belongsHere(const QObject* object) const;
    // A colour that stands out against what the ring at `ring` (in the window) touches.
    QColor colourAround(const QRect& ring);

    QPointer<QWidget> focused_;
    bool keyboardInUse_ = false;
    QColor colour_;
    QPointer<QWidget> colouredFor_;
    bool measuring_ = false;
};

} // namespace orrisweave
