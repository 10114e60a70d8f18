#pragma once

#include "app/interface-views/download_activity_view_controller.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace orrisweave {

// The transfer list as the toolbar shows it: a popup under the Downloads button that the user
// can detach into a small floating window "Downloads", which stays until closed.
class DownloadActivityController final : public QObject {
    Q_OBJECT
public:
    DownloadActivityController(ReaderDownloadService* service, QWidget* readerWindow);
    ~DownloadActivityController() override;

    // Called after every show, close and detach.
    std::function<void()> visibilityChanged;

    // Shows the list attached under `anchor`, or closes it wherever it is.
    void toggle(QWidget* anchor);
    // Moves the shown list into its own floating window.
    void detach();
    bool isShown() const;
    bool isDetached() const;

    DownloadActivityViewController* contentController() const { return content_.data(); }
    QWidget* presentationWindow() const { return holder_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(bool detached);
    void notifyVisibility();

    QPointer<QWidget> readerWindow_;
    QPointer<QWidget> holder_;
    QPointer<DownloadActivityViewController> content_;
};

} // namespace orrisweave
