#include "core/library/atomic_file.h"

#include "core/library/folder_creation.h"
#include "core/library/linked_file.h"
#include "core/library/replaced_file_access.h"
#include "core/model/descriptor_writing.h"
#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

[[noreturn]] void throwWriting(int failure, const QString& path) {
    throw FileError::fromPOSIX(failure, FileError::Operation::writing, path);
}

// A file descriptor closed when it goes away.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

// The folder part and the name part of a file path.
struct SplitPath {
    QByteArray folder;
    QByteArray name;
};

SplitPath splitPath(const QByteArray& path, const QString& shownPath) {
    const qsizetype slash = path.lastIndexOf('/');
    SplitPath split;
    split.folder = slash < 0 ? "."_ba : slash == 0 ? "/"_ba : path.left(slash);
    split.name = path.mid(slash + 1);
    if (split.name.isEmpty() || split.name == "." || split.name == "..") {
        throw FileError(FileError::Code::fileWriteInvalidFileName, shownPath);
    }
    return split;
}

// A name in the folder for the new file: hidden, beside the final name, random enough that it
// meets nothing else.
QByteArray temporaryName(const QByteArray& finalName) {
    const quint64 random = QRandomGenerator::system()->generate64();
    return '.' + finalName + '.' + QByteArray::number(random, 36);
}

// Whether `entry` is a temporary name that temporaryName gave for `finalName`.
bool isTemporaryName(const char* entry, const QByteArray& finalName) {
    const QByteArray prefix = '.' + finalName + '.';
    const QByteArrayView name(entry);
    if (!name.startsWith(prefix) || name.size() == prefix.size()) {
        return false;
    }
    const QByteArrayView suffix = name.sliced(prefix.size());
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Removes the temporary files of earlier saves that were killed after naming the new file and
// before renaming it. Only regular files of exactly that name form go; nothing is followed, and
// a failure only leaves the file there.
void removeLeftovers(int folder, const QByteArray& finalName) {
    const int listing = ::dup(folder);
    DIR* directory = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (directory == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    ::rewinddir(directory);
    while (const dirent* entry = ::readdir(directory)) {
        struct stat status {};
        if (isTemporaryName(entry->d_name, finalName) &&
            ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(directory);
}

// The new file while it is written: open in `folder`, and under `name` once it has one.
struct StagedFile {
    Descriptor descriptor;
    QByteArray name;
};

// An unnamed file in the folder; none when the file system or kernel has no O_TMPFILE.
std::optional<StagedFile> createUnnamedFile(int folder, const QString& path) {
    Descriptor descriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (descriptor.isOpen()) {
        return StagedFile{std::move(descriptor), {}};
    }
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT || errno == EINVAL) {
        return std::nullopt;
    }
    throwWriting(errno, path);
}

StagedFile createNamedFile(int folder, const QByteArray& finalName, const QString& path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray name = temporaryName(finalName);
        Descriptor descriptor(::openat(folder, name.constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (descriptor.isOpen()) {
            return StagedFile{std::move(descriptor), std::move(name)};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throwWriting(errno, path);
}

// Gives a written unnamed file a temporary name through /proc (the unprivileged way to link an
// O_TMPFILE file). False when /proc is not there; the caller then writes a named file instead.
bool linkUnnamedFile(StagedFile& file, int folder, const QByteArray& finalName,
                     const QString& path) {
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(file.descriptor.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
        QByteArray name = temporaryName(finalName);
        if (::linkat(AT_FDCWD, source.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            file.name = std::move(name);
            return true;
        }
        if (errno == ENOENT) {
            return false;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throwWriting(errno, path);
}

// Renames the staged file over the final name and flushes the folder's entries, once
// `beforeReplacing` passed. The staged name is removed again when anything fails.
void place(StagedFile& file, int folder, const QByteArray& finalName, const QString& path,
           const BeforeReplacing& beforeReplacing) {
    try {
        if (beforeReplacing) {
            beforeReplacing(file.descriptor.get());
        }
    } catch (...) {
        ::unlinkat(folder, file.name.constData(), 0);
        throw;
    }
    if (::renameat(folder, file.name.constData(), folder, finalName.constData()) != 0) {
        const int failure = errno;
        ::unlinkat(folder, file.name.constData(), 0);
        throwWriting(failure, path);
    }
    // The new name is in place; a failure here costs only durability, not the data.
    ::fsync(folder);
}

void writeAndSync(StagedFile& file, int folder, QByteArrayView bytes, const QString& path) {
    try {
        writeToDescriptor(file.descriptor.get(), bytes, path);
        if (::fsync(file.descriptor.get()) != 0) {
            throwWriting(errno, path);
        }
    } catch (...) {
        if (!file.name.isEmpty()) {
            ::unlinkat(folder, file.name.constData(), 0);
        }
        throw;
    }
}

// What a file of this mode is, in words; none for a regular file, a folder or a link.
std::optional<QString> unusualKind(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return u"a named pipe"_s;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return u"a device"_s;
    }
    if (S_ISSOCK(mode)) {
        return u"a socket"_s;
    }
    return std::nullopt;
}

// The file a save replaces, when a regular file is there. A pipe, a device or a socket there, or
// a link to anything (linkedFile leaves only a link to no regular file in place), is refused;
// a folder is left for the rename to fail on.
std::optional<struct stat> replacedFile(int folder, const QByteArray& finalName,
                                        const QString& path, UnusualFileInPlace unusual) {
    struct stat status {};
    if (::fstatat(folder, finalName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (S_ISREG(status.st_mode)) {
        return status;
    }
    if (unusual == UnusualFileInPlace::replace) {
        return std::nullopt;
    }
    if (const std::optional<QString> kind = unusualKind(status.st_mode)) {
        throw UnusualFileInPlaceError(path, *kind);
    }
    if (S_ISLNK(status.st_mode)) {
        struct stat target {};
        const bool found = ::fstatat(folder, finalName.constData(), &target, 0) == 0;
        const QString kind = !found ? u"something that can\u2019t be reached"_s
                             : S_ISDIR(target.st_mode)
                                 ? u"a folder"_s
                                 : unusualKind(target.st_mode).value_or(u"something else"_s);
        throw UnusualFileInPlaceError(path, u"a link to "_s + kind);
    }
    return std::nullopt;
}

// Opens the folder the file lies in.
Descriptor openFolder(const QByteArray& folder, const QString& path) {
    Descriptor descriptor(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        throwWriting(errno, path);
    }
    return descriptor;
}

} // namespace

void replaceFileAtomically(const QString& path, QByteArrayView bytes) {
    replaceFileAtomically(linkedFile(path), bytes);
}

void replaceFileAtomically(const LinkedFile& file, QByteArrayView bytes, UnusualFileInPlace unusual,
                           const BeforeReplacing& beforeReplacing) {
    const QString path = filePathFromBytes(file.path);
    const SplitPath split = splitPath(file.path, path);
    // A link stays a link: the new file replaces its target, in the target's folder.
    if (!file.throughLink) {
        createFolders(split.folder);
    }
    const Descriptor folder = openFolder(split.folder, path);
    if (split.folder.startsWith('/')) {
        removeLeftovers(folder.get(), split.name);
    }
    const std::optional<struct stat> replaced =
        replacedFile(folder.get(), split.name, path, unusual);
    const auto takeOver = [&](const StagedFile& staged) {
        if (replaced) {
            takeOverAccess(staged.descriptor.get(), split.folder + '/' + split.name, *replaced);
        }
    };
    if (std::optional<StagedFile> unnamed = createUnnamedFile(folder.get(), path)) {
        takeOver(*unnamed);
        writeAndSync(*unnamed, folder.get(), bytes, path);
        if (linkUnnamedFile(*unnamed, folder.get(), split.name, path)) {
            place(*unnamed, folder.get(), split.name, path, beforeReplacing);
            return;
        }
    }
    StagedFile named = createNamedFile(folder.get(), split.name, path);
    takeOver(named);
    writeAndSync(named, folder.get(), bytes, path);
    place(named, folder.get(), split.name, path, beforeReplacing);
}

void createFileAtomically(const QString& path, QByteArrayView bytes) {
    const QByteArray encoded = filePathBytes(path);
    const SplitPath split = splitPath(encoded, path);
    const Descriptor folder = openFolder(split.folder, path);
    // An unnamed file is given its final name at once, which link(2) never takes from another.
    if (std::optional<StagedFile> unnamed = createUnnamedFile(folder.get(), path)) {
        writeAndSync(*unnamed, folder.get(), bytes, path);
        const QByteArray source = "/proc/self/fd/" + QByteArray::number(unnamed->descriptor.get());
        if (::linkat(AT_FDCWD, source.constData(), folder.get(), split.name.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            ::fsync(folder.get());
            return;
        }
        if (errno != ENOENT) {
            throwWriting(errno, path);
        }
    }
    StagedFile named = createNamedFile(folder.get(), split.name, path);
    writeAndSync(named, folder.get(), bytes, path);
    const int linked =
        ::linkat(folder.get(), named.name.constData(), folder.get(), split.name.constData(), 0);
    const int failure = errno;
    ::unlinkat(folder.get(), named.name.constData(), 0);
    if (linked != 0) {
        throwWriting(failure, path);
    }
    ::fsync(folder.get());
}

UnusualFileInPlaceError::UnusualFileInPlaceError(QString path, QString kind)
    : path_(std::move(path)), kind_(std::move(kind)) {}

QString UnusualFileInPlaceError::errorDescription() const {
    return u"Orrisweave\u2019s library file %1 is %2, not a file, so nothing was saved there."_s
        .arg(path_, kind_);
}

} // namespace orrisweave
