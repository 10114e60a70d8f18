#pragma once

#include <QPointer>
#include <QWidget>

namespace orrisweave {

// A small transient panel shown under the widget it belongs to (a toolbar button, say): a
// Qt::Popup window, so it closes by itself when the user clicks elsewhere or presses Escape.
// It holds one content widget, whose size it takes.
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

    // Shows the popover with its top-left corner under the anchor's bottom-left corner, kept on
    // the anchor's screen. Nothing when it is already shown.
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
};

} // namespace orrisweave
