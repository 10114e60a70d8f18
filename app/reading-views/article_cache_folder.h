#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <ctime>
#include <optional>
#include <vector>

namespace orrisweave {

// The article cache's folder, opened once per operation and reached only through that open
// descriptor: a symbolic link is never followed, neither in place of the folder nor in place of
// an item in it, so a link planted there can neither be read through nor make a deletion reach
// outside the folder. Names are the raw bytes of file names. Failures are answered with an empty
// result or false; the cache reports nothing to its callers.
class ArticleCacheFolder final {
public:
    // One entry of the folder, as a listing found it.
    struct Item {
        QByteArray name;
        // The item's own modification time (a link's, not its target's); none when it could not
        // be read.
        std::optional<timespec> modified;
    };

    // Opens the folder at the absolute `path`; none when it is missing, not a folder, or a
    // symbolic link.
    static std::optional<ArticleCacheFolder> open(const QString& path);

    ArticleCacheFolder(ArticleCacheFolder&& other) noexcept;
    ArticleCacheFolder& operator=(ArticleCacheFolder&&) = delete;
    ArticleCacheFolder(const ArticleCacheFolder&) = delete;
    ArticleCacheFolder& operator=(const ArticleCacheFolder&) = delete;
    ~ArticleCacheFolder();

    // The contents of the regular file `name`, looked at before anything is read: none when it
    // is missing, not a regular file (a link, a folder, a pipe), or larger than `maximumBytes`.
    std::optional<QByteArray> readFile(QByteArrayView name, qint64 maximumBytes) const;

    // Puts `bytes` under `name` through a temporary file in the folder that is flushed to disk
    // and then renamed over the old item, so a reader sees the old file or the new one whole.
    // The temporary file is removed when anything fails. Returns whether the file was placed.
    bool replaceFile(QByteArrayView name, QByteArrayView bytes) const;

    // Every entry but "." and "..", hidden ones included, in the order the system lists them;
    // none when the folder cannot be read.
    std::optional<std::vector<Item>> list(bool withModificationTimes) const;

    // Deletes the entry `name`: a file or a link as itself, a folder with all it holds (links in
    // it are deleted, never followed). Returns whether the entry is gone.
    bool removeItem(QByteArrayView name) const;

private:
    explicit ArticleCacheFolder(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
};

} // namespace orrisweave
