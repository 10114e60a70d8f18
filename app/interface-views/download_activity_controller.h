#pragma once

#include "app/interface-views/download_activity_view_controller.h"
#include "app/shell/reader_toolbar_source_handler.h"
#include "app/shell/reader_toolbar_sources.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

namespace orrisweave {

// The transfer list as the toolbar shows it: a popup under the Downloads button that the user
// can detach into a small floating window "Downloads", which stays until closed. The toolbar
// drives it through ReaderToolbarDownloadActivity.
class DownloadActivityController final : public QObject, public ReaderToolbarDownloadActivity {
    Q_OBJECT
public:
    DownloadActivityController(ReaderDownloadService* service, QWidget* readerWindow);
    ~DownloadActivityController() override;

    // The list is never detached into a second window of its own: the detached window is the
    // one that held the popup, so it exists exactly while the detached list shows.
    ReaderDownloadActivityVisibility activityVisibility() const override;
    // Like toggle(), but leaves a detached window alone while it has a sheet.
    void toggleActivity(QWidget* anchor) override;
    void closeActivity(ReaderActivityClosing closing) override;
    // Reported after every show, close and detach.
    void setVisibilityChangedHandler(std::function<void()> handler) override;

    // Shows the list attached under `anchor`, or closes it wherever it is.
    void toggle(QWidget* anchor);
    // Moves the shown list into its own floating window. Dragging the attached list by its
    // background does this, and the window then follows the pointer until the button is
    // released; the detached window moves by its background the same way.
    void detach();
    bool isShown() const;
    bool isDetached() const;

    DownloadActivityViewController* contentController() const { return content_.data(); }
    QWidget* presentationWindow() const { return holder_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(bool detached);
    void detachMovedBy(QPoint moved);
    // The detached window follows the pointer, which holds it at `grip` (its place in the window).
    void followPointer(QPoint grip);
    void stopFollowingPointer();
    void notifyVisibility();

    QPointer<QWidget> readerWindow_;
    QPointer<QWidget> holder_;
    QPointer<DownloadActivityViewController> content_;
    // Where a press on the attached list's background began, while the button is held.
    std::optional<QPoint> dragStart_;
    // Where the pointer holds the detached window while it follows a drag.
    std::optional<QPoint> grip_;
    ReaderToolbarSourceHandler visibilityChanged_;
};

} // namespace orrisweave
