#include "core/library/linked_file.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orrisweave {

namespace {

// As many links as the kernel follows in one path (MAXSYMLINKS).
constexpr int mostLinks = 40;

bool isSymbolicLink(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// What the link at `path` holds; none when it cannot be read.
std::optional<QString> linkTarget(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length =
            ::readlink(encoded.constData(), target.data(), std::size_t(target.size()));
        if (length < 0) {
            return std::nullopt;
        }
        if (length < target.size()) {
            target.truncate(length);
            return QFile::decodeName(target);
        }
        target.resize(target.size() * 2);
    }
}

// The end of the chain of links from `path` (`path` itself when it is no link); none when the
// chain is longer than the kernel follows or a link cannot be read.
std::optional<QString> chainEnd(const QString& path) {
    QString current = path;
    for (int followed = 0; isSymbolicLink(current); ++followed) {
        const std::optional<QString> target = linkTarget(current);
        if (!target || followed == mostLinks) {
            return std::nullopt;
        }
        if (target->startsWith(u'/')) {
            current = *target;
        } else {
            const qsizetype slash = current.lastIndexOf(u'/');
            current = slash < 0 ? *target : current.left(slash + 1) + *target;
        }
    }
    return current;
}

// What is at a path, not following a final link.
enum class Entry { nothing, regularFile, other };

Entry entryAt(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        return S_ISREG(status.st_mode) ? Entry::regularFile : Entry::other;
    }
    // A missing folder on the way is nothing too; anything that cannot be looked at is not.
    return errno == ENOENT || errno == ENOTDIR ? Entry::nothing : Entry::other;
}

} // namespace

QString linkedFilePath(const QString& path) {
    const std::optional<QString> end = chainEnd(path);
    if (!end || *end == path || entryAt(*end) == Entry::other) {
        return path;
    }
    return *end;
}

std::optional<QString> danglingLinkTarget(const QString& path) {
    if (!isSymbolicLink(path)) {
        return std::nullopt;
    }
    const std::optional<QString> end = chainEnd(path);
    if (!end || entryAt(*end) != Entry::nothing) {
        return std::nullopt;
    }
    return end;
}

} // namespace orrisweave
