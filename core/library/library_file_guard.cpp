#include "core/library/library_file_guard.h"

#include "core/library/atomic_file.h"
#include "core/library/linked_file.h"
#include "core/library/property_list.h"
#include "core/library/regular_file.h"
#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// As many views as are ever looked for a free name among.
constexpr int mostSetAsideViews = 10000;

} // namespace

QByteArray LibraryFileGuard::digestOf(QByteArrayView bytes) {
    // Cryptographic, so that no two libraries share one, and a third of SHA-256's time.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
}

void LibraryFileGuard::noteBeforeReading() {
    setAside_.clear();
    staged_.reset();
    const Seen now = seen();
    if (!now.lookedAt) {
        noted_.reset();
    } else if (!now.file) {
        noted_.emplace(std::nullopt);
    } else {
        // The digest follows with the bytes read.
        noted_.emplace(noted(*now.file, {}));
    }
}

void LibraryFileGuard::noteRead(const std::optional<QByteArray>& bytes) {
    if (!noted_) {
        return;
    }
    if (!bytes) {
        // Gone between the look and the read: nothing was loaded.
        noted_.emplace(std::nullopt);
    } else if (*noted_) {
        // Bytes that changed between the look and the read are the bytes loaded: a later look
        // finds their file by its digest.
        (*noted_)->digest = digestOf(*bytes);
    } else {
        // Appeared between the look and the read: the identity is not known, the bytes are.
        noted_.emplace(Noted{Identity{}, digestOf(*bytes), true});
    }
}

LibraryFileGuard::Noted LibraryFileGuard::noted(const Identity& identity, QByteArray digest) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A time in whole seconds is one of a file system that keeps no finer ones.
    const bool racy = identity.modifiedNanoseconds == 0 && now.tv_sec <= identity.modifiedSeconds;
    return Noted{identity, std::move(digest), racy};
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

bool LibraryFileGuard::isReplaced() {
    if (!noted_) {
        return false;
    }
    const Seen now = seen();
    if (!now.lookedAt || !now.file) {
        return false;
    }
    if (!*noted_) {
        return true;
    }
    Noted& known = **noted_;
    if (*now.file == known.identity && !known.racy) {
        return false;
    }
    if (now.file->size != known.identity.size && known.identity != Identity{}) {
        return true;
    }
    std::optional<QByteArray> bytes;
    try {
        bytes = readRegularFileIfPresent(path_, PropertyListSerialization::largestSize);
    } catch (const std::exception&) {
        // What cannot be read cannot be told from another file: it is kept.
        return true;
    }
    if (!bytes) {
        return false;
    }
    if (digestOf(*bytes) != known.digest) {
        return true;
    }
    // The same bytes under a new identity: touched, or copied over unchanged.
    known = noted(*now.file, std::move(known.digest));
    return false;
}

void LibraryFileGuard::checkUnchanged() {
    if (isReplaced()) {
        throw ReplacedLibraryFileError(path_, setAside_);
    }
}

void LibraryFileGuard::checkBeforeReplacing(QByteArrayView bytes, const QByteArray& digest,
                                            int newFile) {
    staged_.reset();
    if (isReplaced()) {
        // Set aside once: a later save, a retry, holds no view the one set aside lacks.
        if (!setAside_.isEmpty()) {
            throw ReplacedLibraryFileError(path_, setAside_);
        }
        try {
            setAside_ = setAside(bytes);
        } catch (const FileError& error) {
            throw ReplacedLibraryFileError(
                path_, {}, POSIXError(error.posixCode()).errorDescription().toLower());
        }
        qWarning("The library file “%s” was replaced by another program; this reader’s Channels "
                 "were set aside in “%s”.",
                 qUtf8Printable(path_), qUtf8Printable(setAside_));
        throw ReplacedLibraryFileError(path_, setAside_);
    }
    struct stat status {};
    if (::fstat(newFile, &status) == 0) {
        staged_ = noted(Identity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                                 std::int64_t(status.st_size), std::int64_t(status.st_mtim.tv_sec),
                                 std::int64_t(status.st_mtim.tv_nsec)},
                        digest);
    }
}

void LibraryFileGuard::noteReplaced() {
    if (staged_) {
        noted_.emplace(std::move(*staged_));
    } else {
        noted_.reset();
    }
    staged_.reset();
    setAside_.clear();
}

QString LibraryFileGuard::setAside(QByteArrayView bytes) const {
    for (int number = 1;; ++number) {
        const QString candidate = setAsideLibraryFilePath(path_, number);
        try {
            createFileAtomically(candidate, bytes);
            return candidate;
        } catch (const FileError& error) {
            if (error.code() != FileError::Code::fileWriteFileExists ||
                number == mostSetAsideViews) {
                throw;
            }
        }
    }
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
        return text + u"; this reader’s Channels were set aside in %1. Orrisweave goes on with "
                      u"the new file."_s.arg(setAside_);
    }
    if (!setAsideFailure_.isEmpty()) {
        return text + u"; this reader’s Channels couldn’t be set aside (%1), so no change is "
                      u"saved until they can be."_s.arg(setAsideFailure_);
    }
    return text + u'.';
}

QString setAsideLibraryFilePath(const QString& path, int number) {
    const QFileInfo file(linkedFilePath(path));
    const QString mark = number == 1 ? u".set-aside."_s : u".set-aside-%1."_s.arg(number);
    return file.dir().filePath(file.completeBaseName() + mark + file.suffix());
}

} // namespace orrisweave
