#pragma once

#include <QByteArrayView>
#include <QString>

namespace orrisweave {

// A downloaded file while it is being written: "file.download" inside a private folder (mode
// 0700, made with mkdtemp) in the destination's own folder, so that it never shows under the
// destination's name half-written and placing it is a rename within one file system. The folder
// and whatever is left in it are removed when the object goes away, whatever happened.
//
// Not thread-safe; one thread at a time may use it.
class StagedDownloadFile final {
public:
    // How the finished file takes the destination's name.
    enum class Placement {
        // Nothing may be at the destination: fails with FileError fileWriteFileExists when
        // something is.
        create,
        // Whatever file is at the destination is replaced, atomically.
        replace,
    };

    // Creates the folder beside `destinationPath` and the empty file in it (0600, opened
    // O_EXCL|O_NOFOLLOW). Throws the writing FileError of what failed.
    explicit StagedDownloadFile(const QString& destinationPath);
    ~StagedDownloadFile();

    StagedDownloadFile(const StagedDownloadFile&) = delete;
    StagedDownloadFile& operator=(const StagedDownloadFile&) = delete;

    const QString& folderPath() const { return folderPath_; }
    const QString& filePath() const { return filePath_; }

    // Appends `bytes`; throws the writing FileError.
    void write(QByteArrayView bytes);

    // Flushes the file to disk, gives it the mode a new file gets (0666 less the umask), records
    // `originURL` as its origin (the extended attribute "user.xdg.origin.url"; a file system
    // without user attributes is passed over) and closes it. Throws the writing FileError, or
    // POSIXError when the attribute cannot be written.
    void finish(const QString& originURL);

    // Gives the finished file the name `destinationPath`, as `placement` says, and flushes the
    // destination's folder. Throws the writing FileError.
    void place(const QString& destinationPath, Placement placement);

private:
    void closeFile();

    QString folderPath_;
    QString filePath_;
    int folder_ = -1; // the private folder, held open so that its contents are reached through it
    int file_ = -1;
};

} // namespace orrisweave
