#pragma once

#include "app/interface-views/reader_download_service.h"

#include <QString>

class QFileDialog;

namespace orrisweave {

// Asks through a save dialog titled "Download File", window-modal on the given window, or
// free-standing without one.
class SavePanelDownloadDestination final : public ReaderDownloadDestinationSelecting {
public:
    // The dialog's object name, for tests that answer it.
    static const QString dialogObjectName;

    // The dialog starts in the folder of the file last chosen, or in the user's Downloads folder
    // before any was.
    QCoro::Task<std::optional<QUrl>> select(QString fileName, QPointer<QWidget> window) override;

    // A dialog in `folder` proposing the sanitised name, limited to its extension's type when it
    // has a known one, and adding that extension to a typed name that has none.
    static QFileDialog* makeDownloadSavePanel(const QString& fileName, QWidget* window,
                                              const QString& folder);

    // The user's Downloads folder, or the home folder when there is none.
    static QString downloadsFolder();

    // The name a typed one becomes: `fileExtension` added when the typed name has none. A typed
    // name with any extension, even another one, stays as typed.
    static QString userEnteredFilename(const QString& typed, const QString& fileExtension);

private:
    QString lastFolder_;
};

} // namespace orrisweave
