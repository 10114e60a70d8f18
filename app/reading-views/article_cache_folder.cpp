#include "app/reading-views/article_cache_folder.h"

#include "core/model/file_path_bytes.h"

#include <QRandomGenerator>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orrisweave {

namespace {

// Folders inside the cache folder are never made by the cache; one that is nested deeper than
// this is left alone rather than followed down without bound.
constexpr int deepestRemovedFolder = 32;

// A name that stays inside the folder: not empty, no "/", not "." or "..".
bool isPlainName(QByteArrayView name) {
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

void closeQuietly(int descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool writeAll(int descriptor, QByteArrayView bytes) {
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, p, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

// The entries of the open folder `descriptor` (which stays open), with their modification times
// when asked for.
std::optional<std::vector<ArticleCacheFolder::Item>> listEntries(int descriptor,
                                                                 bool withModificationTimes) {
    // A descriptor of its own, so the listing starts at the beginning and closing it leaves
    // the caller's open.
    const int own = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        return std::nullopt;
    }
    DIR* stream = ::fdopendir(own);
    if (stream == nullptr) {
        closeQuietly(own);
        return std::nullopt;
    }
    std::vector<ArticleCacheFolder::Item> items;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (!isPlainName(name)) {
            continue;
        }
        ArticleCacheFolder::Item item{name, std::nullopt};
        struct stat status {};
        if (withModificationTimes &&
            ::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            item.modified = status.st_mtim;
        }
        items.push_back(std::move(item));
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(stream);
    if (!complete) {
        return std::nullopt;
    }
    return items;
}

bool removeEntryAt(int folder, const QByteArray& name, int depth) {
    if (::unlinkat(folder, name.constData(), 0) == 0) {
        return true;
    }
    // Linux answers EISDIR for a folder, POSIX allows EPERM.
    if ((errno != EISDIR && errno != EPERM) || depth >= deepestRemovedFolder) {
        return false;
    }
    const int child =
        ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
        return false;
    }
    const std::optional<std::vector<ArticleCacheFolder::Item>> items = listEntries(child, false);
    if (items) {
        for (const ArticleCacheFolder::Item& item : *items) {
            removeEntryAt(child, item.name, depth + 1);
        }
    }
    closeQuietly(child);
    return ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0;
}

QByteArray temporaryName(QByteArrayView name) {
    return QByteArray(".") + name + ".tmp-" +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

} // namespace

std::optional<ArticleCacheFolder> ArticleCacheFolder::open(const QString& path) {
    const int descriptor =
        ::open(filePathBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    return ArticleCacheFolder(descriptor);
}

ArticleCacheFolder::ArticleCacheFolder(ArticleCacheFolder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ArticleCacheFolder::~ArticleCacheFolder() {
    closeQuietly(descriptor_);
}

std::optional<QByteArray> ArticleCacheFolder::readFile(QByteArrayView name,
                                                       qint64 maximumBytes) const {
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    // Non-blocking, so that a pipe put in place of a file cannot hold the open.
    const int file = ::openat(descriptor_, name.toByteArray().constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumBytes) {
        closeQuietly(file);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since it was looked at.
    QByteArray contents(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < contents.size()) {
        const ssize_t count =
            ::read(file, contents.data() + filled, std::size_t(contents.size() - filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        filled += count;
    }
    closeQuietly(file);
    if (filled > maximumBytes) {
        return std::nullopt;
    }
    contents.truncate(filled);
    return contents;
}

bool ArticleCacheFolder::replaceFile(QByteArrayView name, QByteArrayView bytes) const {
    if (!isPlainName(name)) {
        return false;
    }
    const QByteArray temporary = temporaryName(name);
    const int file = ::openat(descriptor_, temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        return false;
    }
    const bool written = writeAll(file, bytes) && ::fsync(file) == 0;
    const bool closed = ::close(file) == 0;
    if (!written || !closed ||
        ::renameat(descriptor_, temporary.constData(), descriptor_,
                   name.toByteArray().constData()) != 0) {
        ::unlinkat(descriptor_, temporary.constData(), 0);
        return false;
    }
    // The rename itself reaches the disk with the folder; failing here costs only durability.
    ::fsync(descriptor_);
    return true;
}

std::optional<std::vector<ArticleCacheFolder::Item>>
ArticleCacheFolder::list(bool withModificationTimes) const {
    return listEntries(descriptor_, withModificationTimes);
}

bool ArticleCacheFolder::removeItem(QByteArrayView name) const {
    return isPlainName(name) && removeEntryAt(descriptor_, name.toByteArray(), 0);
}

} // namespace orrisweave
