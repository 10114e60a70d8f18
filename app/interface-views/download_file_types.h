#pragma once

#include <QString>
#include <optional>

namespace orrisweave {

// What the save dialog needs to know about a file type, read from the shared MIME database with
// our own list of the kinds of file whose address extension is worth keeping.
struct DownloadFileTypes {
    DownloadFileTypes() = delete;

    // The known type named by a MIME type ("application/pdf"), or by a file name extension when
    // the text has no "/" (its lower-cased form is looked up). None for an unknown name, or one
    // that is not a file's type (folders and the like).
    static std::optional<QString> typeNamed(const QString& mimeTypeOrExtension);

    // The known type of files with this extension, taken as given (not lower-cased).
    static std::optional<QString> typeForExtension(const QString& extension);

    // The extension files of the type usually carry; empty when it has none.
    static QString preferredExtension(const QString& mimeType);

    // Whether the type is an archive, PDF, image, audio, movie, spreadsheet, presentation or font.
    static bool isWorthKeepingExtension(const QString& mimeType);
};

} // namespace orrisweave
