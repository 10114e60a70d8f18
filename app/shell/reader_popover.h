#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace orrisweave {

// Which edge of a popover points at its anchor.
enum class ReaderPopoverEdge { top, bottom };

// Where a popover panel shows for its anchor.
struct ReaderPopoverPlacement {
    // The panel's frame on the screen.
    QRect geometry;
    // The edge whose arrow points at the anchor, and where along it the arrow's tip stands,
    // from the panel's left.
    ReaderPopoverEdge arrowEdge = ReaderPopoverEdge::top;
    int arrowTip = 0;
};

// Where a panel of `size` shows for `anchor`: under the anchor (above it when the screen has no
// room below), centred on it, moved sideways to lie within the anchor's window when it is no
// wider than the window, and always within the available area of the anchor's screen.
ReaderPopoverPlacement popoverPlacement(const QWidget* anchor, QSize size);

// The window of a popover: a panel with a border, a shadow along its lower and right edges and
// an arrow pointing at its anchor, drawn in the style's colours. Its content goes inside
// contentsRect(). The window is shaped to the panel, so it needs no compositing desktop. A
// screen reader finds it as a dialog named by its window title.
class ReaderPopoverPanel : public QWidget {
    Q_OBJECT

public:
    explicit ReaderPopoverPanel(QWidget* parent = nullptr);

    // The panel's size for content of `contentSize`.
    static QSize sizeForContent(QSize contentSize);

    // Places the panel, at its current size, for `anchor`, with its arrow pointing there.
    void placeFor(const QWidget* anchor);
    ReaderPopoverEdge arrowEdge() const { return arrowEdge_; }
    int arrowTip() const { return arrowTip_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setArrow(ReaderPopoverEdge edge, int tip);
    // The panel's outline (body and arrow) and its body alone, in the panel's coordinates.
    QPainterPath outline() const;
    QRect body() const;

    ReaderPopoverEdge arrowEdge_ = ReaderPopoverEdge::top;
    int arrowTip_ = 0;
};

// Closes a transient panel the way a popover closes: by a click anywhere outside it (which then
// goes on to what was clicked, except a click on the panel's anchor, whose whole meaning is to
// close it), by Escape, and when the application goes to the background. The panel is a window
// of its own that takes no grab, so the wheel and the mouse keep working outside it.
class ReaderPopoverDismissal final : public QObject {
    Q_OBJECT

public:
    // Watches `panel` (a window) from now on; it becomes the dismissal's parent.
    explicit ReaderPopoverDismissal(QWidget* panel, QWidget* anchor = nullptr);

    void setAnchor(QWidget* anchor) { anchor_ = anchor; }
    QWidget* anchor() const { return anchor_; }

    // The window flags such a panel is made with.
    static Qt::WindowFlags panelFlags();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether `widget` lies in the panel or in a window opened from it (a menu, a sheet).
    bool belongsToPanel(const QWidget* widget) const;
    bool isInAnchor(const QWidget* widget) const;

    QWidget* panel_;
    QPointer<QWidget> anchor_;
};

// A small transient panel shown under the widget it belongs to (a toolbar button, say), which
// closes as ReaderPopoverDismissal describes. It holds one content widget, whose size it takes,
// and whose window title names it (to a screen reader, a dialog of that name).
//
// `aboutToClose` comes while the content still shows what the user left it at, then `closed`;
// both come however the popover closes (close(), a click outside). `shown` follows every show.
class ReaderPopover final : public ReaderPopoverPanel {
    Q_OBJECT

public:
    explicit ReaderPopover(QWidget* parent = nullptr);

    // Takes the content into the popover (the popover becomes its parent).
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

    // Shows the popover at popoverPlacement for the anchor. Nothing when it is already shown.
    void showRelativeTo(QWidget* anchor);
    bool isShown() const { return isVisible(); }
    QWidget* anchor() const { return anchor_; }

Q_SIGNALS:
    void shown();
    void aboutToClose();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> content_;
    QMetaObject::Connection titleFollower_;
    QPointer<QWidget> anchor_;
    ReaderPopoverDismissal* dismissal_;
};

} // namespace orrisweave
