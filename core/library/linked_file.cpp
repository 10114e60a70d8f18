#include "core/library/linked_file.h"

#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <QFile>
#include <cerrno>
#include <cstddef>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// As many links as the kernel follows in one path (MAXSYMLINKS).
constexpr int mostLinks = 40;

// What the link at `path` holds; none, with errno set, when it cannot be read.
std::optional<QByteArray> linkTarget(const QByteArray& path) {
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length =
            ::readlink(path.constData(), target.data(), std::size_t(target.size()));
        if (length < 0) {
            return std::nullopt;
        }
        if (length < target.size()) {
            target.truncate(length);
            return target;
        }
        target.resize(target.size() * 2);
    }
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? "."_ba : slash == 0 ? "/"_ba : path.left(slash);
}

// Where the chain of links from a path ends, and what is there.
struct ChainEnd {
    // The end (the path itself when it is no link).
    QByteArray path;
    // How many links were followed to it.
    int links = 0;
    // Why the end could not be looked at (ENOENT: nothing is there), or why the chain could not
    // be followed further (ELOOP: too many links); 0 when `status` tells what is there.
    int failure = 0;
    struct stat status {};
};

ChainEnd followChain(QByteArray path) {
    ChainEnd chain;
    chain.path = std::move(path);
    for (;;) {
        if (::lstat(chain.path.constData(), &chain.status) != 0) {
            chain.failure = errno;
            return chain;
        }
        if (!S_ISLNK(chain.status.st_mode)) {
            return chain;
        }
        if (chain.links == mostLinks) {
            chain.failure = ELOOP;
            return chain;
        }
        const std::optional<QByteArray> target = linkTarget(chain.path);
        if (!target) {
            chain.failure = errno;
            return chain;
        }
        const qsizetype slash = chain.path.lastIndexOf('/');
        chain.path =
            target->startsWith('/') || slash < 0 ? *target : chain.path.left(slash + 1) + *target;
        ++chain.links;
    }
}

} // namespace

UnreachableLinkError::UnreachableLinkError(QString path, int posixCode)
    : path_(std::move(path)), posixCode_(posixCode) {}

QString UnreachableLinkError::errorDescription() const {
    return u"Orrisweave’s library file %1 can’t be reached (%2)."_s.arg(path_,
                                                                        plainReason(posixCode_));
}

LinkedFile linkedFile(const QString& path) {
    const QByteArray encoded = filePathBytes(path);
    const ChainEnd chain = followChain(encoded);
    if (chain.links == 0) {
        return {encoded, false, chain.failure == 0 && S_ISREG(chain.status.st_mode)};
    }
    if (chain.failure == 0) {
        if (S_ISREG(chain.status.st_mode)) {
            return {chain.path, true, true};
        }
        return {encoded, false, false};
    }
    if (chain.failure != ENOENT) {
        throw UnreachableLinkError(path, chain.failure);
    }
    // Nothing there yet: made only in a folder that is there, never where a disk would be.
    struct stat folder {};
    if (::stat(folderOf(chain.path).constData(), &folder) != 0) {
        throw UnreachableLinkError(path, errno);
    }
    if (!S_ISDIR(folder.st_mode)) {
        throw UnreachableLinkError(path, ENOTDIR);
    }
    return {chain.path, true, false};
}

QString linkedFilePath(const QString& path) {
    try {
        return filePathFromBytes(linkedFile(path).path);
    } catch (const UnreachableLinkError&) {
        return path;
    }
}

std::optional<QString> danglingLinkTarget(const QString& path) {
    const ChainEnd chain = followChain(filePathBytes(path));
    if (chain.links == 0 || (chain.failure != ENOENT && chain.failure != ENOTDIR)) {
        return std::nullopt;
    }
    return QFile::decodeName(chain.path);
}

} // namespace orrisweave
