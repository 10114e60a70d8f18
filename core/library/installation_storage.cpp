#include "core/library/installation_storage.h"

#include "core/library/library_reading_state.h"
#include "core/library/property_list.h"
#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

std::optional<StoredInstallationFile> ChannelInstallationStorage::loadFile() {
    const std::optional<QByteArray> bytes = load();
    if (!bytes) {
        return std::nullopt;
    }
    return StoredInstallationFile::decodedData(*bytes);
}

void ChannelInstallationStorage::saveReadingState(const QByteArray&) {
    qFatal("ChannelInstallationStorage::saveReadingState called on a storage that keeps no "
           "reading state apart");
}

FileChannelInstallationStorage::FileChannelInstallationStorage(QString filePath,
                                                               ReadAbandonment abandoned)
    : filePath_(std::move(filePath)), abandoned_(std::move(abandoned)), file_(filePath_),
      // The reading state is the reader's own small file, which loading sets aside when it is no
      // regular file: a pipe or a device link left in its place since is replaced, never what
      // the link leads to.
      readingStateFile_(readingStatePath(), UnusualFileInPlace::replace),
      guard_(std::make_shared<LibraryFileGuard>(filePath_)) {}

std::optional<QByteArray> FileChannelInstallationStorage::load() const {
    guard_->noteBeforeReading();
    std::optional<QByteArray> bytes =
        file_.read(PropertyListSerialization::largestSize, abandoned_);
    guard_->noteRead(bytes);
    return bytes;
}

void FileChannelInstallationStorage::save(const QByteArray& bytes) {
    const QByteArray digest = LibraryFileGuard::digestOf(bytes);
    // The look comes after the flush, which takes long for a large file, right before the rename.
    file_.replace(bytes, [&](int newFile) {
        if (*afterFlush_) {
            (*afterFlush_)();
        }
        guard_->checkBeforeReplacing(bytes, digest, newFile);
    });
    guard_->noteReplaced();
}

void FileChannelInstallationStorage::setAfterFlushForTesting(std::function<void()> fault) {
    *afterFlush_ = std::move(fault);
}

QString FileChannelInstallationStorage::readingStatePath() const {
    const QFileInfo file(filePath_);
    return file.dir().filePath(file.completeBaseName() + u".reading."_s + file.suffix());
}

QString FileChannelInstallationStorage::setAsideReadingStatePath() const {
    const QFileInfo file(filePath_);
    return file.dir().filePath(file.completeBaseName() + u".reading.set-aside."_s + file.suffix());
}

std::optional<QByteArray> FileChannelInstallationStorage::loadReadingState() const {
    return readingStateFile_.read(LibraryReadingState::largestSize);
}

void FileChannelInstallationStorage::saveReadingState(const QByteArray& bytes) {
    // Stamped with the generation of the file this reader wrote, it would be set aside anyway.
    guard_->checkUnchanged();
    readingStateFile_.replace(bytes);
}

// A reading-state file kept through a link goes from the link's target; the link stays for the
// next save to write through.
void FileChannelInstallationStorage::removeReadingState() {
    readingStateFile_.remove();
}

// The name is moved, a link with it: what it leads to could not be used, and is left where it is.
void FileChannelInstallationStorage::setReadingStateAside() {
    const QByteArray from = filePathBytes(readingStatePath());
    const QByteArray to = filePathBytes(setAsideReadingStatePath());
    if (::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) {
        throw FileError::fromPOSIX(errno, FileError::Operation::writing, readingStatePath());
    }
    readingStateFile_.forget();
}

ArchivedInstallationStorage::ArchivedInstallationStorage(QByteArray data)
    : data_(std::move(data)) {}

std::optional<QByteArray> ArchivedInstallationStorage::load() const {
    return data_;
}

void ArchivedInstallationStorage::save(const QByteArray&) {
    qFatal("ArchivedInstallationStorage::save called: an archived account file is read-only and "
           "a library opened over it must never save");
}

} // namespace orrisweave
