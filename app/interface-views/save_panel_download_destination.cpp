/*
 * Answers the download service's question of where to save by showing a file dialog and waiting
 * for it without blocking the event loop. select picks a starting folder, builds the dialog, opens
 * it and suspends until it finishes, then returns the first chosen address or none. The folder of
 * an accepted local file is remembered in the object and used for the next question.
 */
#include "app/interface-views/save_panel_download_destination.h"

#include "app/interface-views/download_file_types.h"
#include "core/network/download_file_name.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Takes a bare file name: a path is not cut here, so a dot in a folder would count.
QString extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

} // namespace

const QString SavePanelDownloadDestination::dialogObjectName = u"download-save-panel"_s;

QString SavePanelDownloadDestination::downloadsFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

QFileDialog* SavePanelDownloadDestination::makeDownloadSavePanel(const QString& fileName,
                                                                 QWidget* window,
                                                                 const QString& folder) {
    // Sanitised first, because the type filter, the default suffix and the selected name are all
    // derived from the result.
    const QString name = ChannelDownloadFileName::sanitize(fileName);
    auto* dialog = new QFileDialog(window, u"Download File"_s);
    dialog->setObjectName(dialogObjectName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, u"Download"_s);
    const QString extension = extensionOf(name);
    if (std::optional<QString> type = DownloadFileTypes::typeForExtension(extension)) {
        dialog->setMimeTypeFilters({*type});
    }
    // Qt adds the default suffix only to a typed name without one, as wanted.
    dialog->setDefaultSuffix(extension);
    // The folder is set before the name is selected, so that the bare name refers to a file in it.
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

QString SavePanelDownloadDestination::userEnteredFilename(const QString& typed,
                                                          const QString& fileExtension) {
    // For the extension "pdf", "notes" becomes "notes.pdf" and "notes.txt" stays as it is.
    if (typed.isEmpty() || fileExtension.isEmpty() || !extensionOf(typed).isEmpty()) {
        return typed;
    }
    return typed + u'.' + fileExtension;
}

QCoro::Task<std::optional<QUrl>> SavePanelDownloadDestination::select(QString fileName,
                                                                      QPointer<QWidget> window) {
    // The remembered folder is checked on every call, since it may have been removed or unmounted
    // since the last download.
    const QString folder =
        !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : downloadsFolder();
    QPointer<QFileDialog> dialog = makeDownloadSavePanel(fileName, window.data(), folder);
    // The dialog must survive its closing, because the chosen files are read from it after the
    // wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    const std::optional<int> result = co_await std::move(finished);
    std::optional<QUrl> chosen;
    // As a child of the window, the dialog can be destroyed together with it during the wait. The
    // QPointer is then null and the answer stays none.
    if (!dialog.isNull()) {
        const QList<QUrl> files = dialog->selectedUrls();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            chosen = files.first();
            // Only a local file has a folder to start in next time; a declined dialog leaves the
            // remembered one alone.
            if (chosen->isLocalFile()) {
                lastFolder_ = QFileInfo(chosen->toLocalFile()).absolutePath();
            }
        }
        // Deleted later and not at once, because the coroutine may be resumed from within the
        // dialog's own finished signal.
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace orrisweave
