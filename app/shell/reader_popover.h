#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace orrisweave {

// Where a panel of `size` shows for `anchor`: its top-left corner under the anchor's bottom-left
// corner, above the anchor when there is no room below, and shifted to lie within the available
// area of the anchor's screen.
QPoint popoverOrigin(const QWidget* anchor, QSize size);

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
// closes as ReaderPopoverDismissal describes. It holds one content widget, whose size it takes.
//
// `aboutToClose` comes while the content still shows what the user left it at, then `closed`;
// both come however the popover closes (close(), a click outside). `shown` follows every show.
class ReaderPopover final : public QWidget {
    Q_OBJECT

public:
    explicit ReaderPopover(QWidget* parent = nullptr);

    // Takes the content into the popover (the popover becomes its parent).
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

    // Shows the popover at popoverOrigin for the anchor. Nothing when it is already shown.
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
    QPointer<QWidget> anchor_;
    ReaderPopoverDismissal* dismissal_;
};

} // namespace orrisweave
