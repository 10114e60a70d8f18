#include "core/library/library_file_guard.h"

#include "core/library/atomic_file.h"
#include "core/library/linked_file.h"
#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

void LibraryFileGuard::noteBeforeReading() {
    noteWritten();
}

void LibraryFileGuard::noteWritten() {
    const Seen now = seen();
    if (now.lookedAt) {
        noted_ = now.file;
    } else {
        noted_.reset();
    }
}

LibraryFileGuard::Seen LibraryFileGuard::seen() const {
    struct stat status {};
    if (::stat(filePathBytes(path_).constData(), &status) == 0) {
        // Anything but a file (a folder in its place) is left for the save to fail on.
        if (!S_ISREG(status.st_mode)) {
            return {std::nullopt, false};
        }
        return {Identity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                         std::int64_t(status.st_size), std::int64_t(status.st_mtim.tv_sec),
                         std::int64_t(status.st_mtim.tv_nsec)},
                true};
    }
    return {std::nullopt, errno == ENOENT || errno == ENOTDIR};
}

bool LibraryFileGuard::isReplaced() const {
    if (!noted_) {
        return false;
    }
    const Seen now = seen();
    return now.lookedAt && now.file && now.file != *noted_;
}

void LibraryFileGuard::checkUnchanged() const {
    if (isReplaced()) {
        throw ReplacedLibraryFileError(path_);
    }
}

void LibraryFileGuard::checkUnchanged(QByteArrayView bytes) const {
    if (!isReplaced()) {
        return;
    }
    const QString setAside = setAsideLibraryFilePath(path_);
    try {
        replaceFileAtomically(setAside, bytes);
    } catch (const FileError& error) {
        throw ReplacedLibraryFileError(path_, {},
                                       POSIXError(error.posixCode()).errorDescription().toLower());
    }
    qWarning("The library file “%s” was replaced by another program; this reader’s Channels "
             "were set aside in “%s”.",
             qUtf8Printable(path_), qUtf8Printable(setAside));
    throw ReplacedLibraryFileError(path_, setAside);
}

ReplacedLibraryFileError::ReplacedLibraryFileError(QString path, QString setAside,
                                                   QString setAsideFailure)
    : path_(std::move(path)), setAside_(std::move(setAside)),
      setAsideFailure_(std::move(setAsideFailure)) {}

QString ReplacedLibraryFileError::errorDescription() const {
    QString text =
        u"Orrisweave’s library file %1 was replaced by another program, so it was kept"_s.arg(
            path_);
    if (!setAside_.isEmpty()) {
        text += u"; this reader’s Channels were set aside in %1."_s.arg(setAside_);
    } else if (!setAsideFailure_.isEmpty()) {
        text += u"; this reader’s Channels couldn’t be set aside (%1)."_s.arg(setAsideFailure_);
    } else {
        text += u'.';
    }
    return text + u" Reopen Orrisweave to use the new file."_s;
}

QString setAsideLibraryFilePath(const QString& path) {
    const QFileInfo file(linkedFilePath(path));
    return file.dir().filePath(file.completeBaseName() + u".set-aside."_s + file.suffix());
}

} // namespace orrisweave
