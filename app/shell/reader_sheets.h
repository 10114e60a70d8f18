#pragma once

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

namespace orrisweave {

class DescribedError;

// Sheets are window-modal dialogs on a window, opened with open() and never exec(): exec() would
// run a nested event loop in which any other work (a finished download, a link arriving) could
// run in the middle of the caller.

// The sheet shown on `widget`'s window: a visible window-modal dialog that belongs to it, whoever
// opened it. None when no sheet is up.
QDialog* attachedSheet(const QWidget* widget);
inline bool hasAttachedSheet(const QWidget* widget) {
    return attachedSheet(widget) != nullptr;
}

// Presents sheets on one window, one at a time: a sheet presented while another is up waits
// until every sheet before it has closed. Each window has one tracker, made on first use and
// owned by the window.
class ReaderSheetTracker final : public QObject {
    Q_OBJECT

public:
    static ReaderSheetTracker& forWindow(QWidget* widget);

    QWidget* window() const { return window_; }
    // Sheets presented here that have not been shown yet.
    qsizetype waitingCount() const { return waiting_.size(); }

    // Makes `sheet` a window-modal dialog of the window (which takes ownership) and opens it now,
    // or once the sheets before it have closed. The sheet is deleted after it closes.
    void present(QDialog* sheet);

Q_SIGNALS:
    // A sheet closed; another may have taken its place. Callers that wait for no sheet to be up
    // check hasAttachedSheet.
    void sheetClosed();

private:
    explicit ReaderSheetTracker(QWidget* window);
    void showNext();

    QWidget* window_;
    QList<QPointer<QDialog>> waiting_;
};

// An alert: a message, informative text below it, and buttons (the first is the default; none
// given means one "OK"). Texts are shown as plain text.
struct ReaderAlert {
    QString messageText{};
    QString informativeText{};
    QMessageBox::Icon icon = QMessageBox::Warning;
    QStringList buttonTitles{};
};

// Shows `alert` as a sheet on `widget`'s window. `completion`, if any, receives the index of the
// chosen button in `buttonTitles` (0 for the implied "OK"), or -1 when the alert was closed
// otherwise. Returns the alert's dialog (deleted when it closes), or null without a window.
QMessageBox* presentAlert(QWidget* widget, const ReaderAlert& alert,
                          std::function<void(int)> completion = {});

// An alert with the error's description and, where it has one, its recovery suggestion.
QMessageBox* presentErrorAlert(QWidget* widget, const DescribedError& error,
                               std::function<void()> completion = {});

} // namespace orrisweave
