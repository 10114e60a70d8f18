#pragma once

#include "app/reading-views/article_cache_folder.h"
#include "core/model/channel_url.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

namespace orrisweave {

// The saved copies of article pages, one file per article in one folder, so that an article
// shows at once, also offline, and is revalidated with its entity tag. Every operation works on
// the files directly and synchronously; several caches on one folder need no coordination
// because each file is replaced whole. Nothing is ever reported to the caller: a disk failure
// ends as no copy, or as a copy not saved.
//
// A file is the JSON object {"html": <the page in Base64>, "etag": <the tag>} ("etag" only when
// there is one), named by the 64 lower-case hexadecimal digits of the SHA-256 of the article
// address's text. The folder holds at most 100 items; the oldest writes go first.
class PublicationArticleCache final {
public:
    // One saved copy: the page exactly as served and its "ETag" header exactly as received.
    struct Entry {
        QByteArray html;
        std::optional<QString> etag;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The largest file written or read, and the largest page read back.
    static constexpr qint64 maximumFileBytes = 8'000'000;
    // The most items the folder keeps after a store.
    static constexpr qsizetype maximumItemCount = 100;
    // The folder of the article cache under the storage root.
    static constexpr QStringView articlesFolderName = u"Articles";
    // The storage root's folder inside the user's data location when no storage folder is set
    // by the environment. A fixed name: it is not the application's own storage folder.
    static constexpr QStringView storageFolderName = u"Orrisweave";

    // Uses `directory` when given, else the storage root (ORRISWEAVE_STORAGE_DIRECTORY, or the
    // data location's "Orrisweave" folder) followed by "Articles", and creates it with its
    // missing parents. Never throws: a folder path that is empty or relative (from the caller or
    // the environment) is refused and leaves the cache without a folder, so that nothing is
    // read, written or deleted, least of all in the working directory; directoryError() then
    // says why.
    explicit PublicationArticleCache(std::optional<QString> directory = std::nullopt);

    // The absolute, cleaned folder path; empty when the folder was refused.
    const QString& directory() const { return directory_; }
    // Why the folder was refused, for the log; none when the cache has its folder.
    const std::optional<QString>& directoryError() const { return directoryError_; }

    // The saved copy, or none when the file is missing, unreadable, not a regular file, larger
    // than maximumFileBytes, not such a JSON object, or its page is too large or not UTF-8.
    // Changes nothing on disk: a bad file stays until it is replaced, trimmed or pruned.
    std::optional<Entry> readCachedArticle(const ChannelURL& url) const;

    // Saves the copy in place of any earlier one and then trims the folder to the newest
    // maximumItemCount items by modification time. An encoded entry larger than
    // maximumFileBytes (or a tag that is not valid text) is not written and nothing is trimmed.
    void storeCachedArticle(const QByteArray& html, const std::optional<QString>& etag,
                            const ChannelURL& url) const;

    // A process-wide count of the stores attempted by any cache. The caches of one process share
    // their folder but no memory, so a cache that prunes reads here whether another one may have
    // saved an article since its last prune.
    static std::uint64_t storeGeneration();

    // Deletes the article's file; a missing file is no failure.
    void removeCachedArticle(const ChannelURL& url) const;

    // Deletes every item of the folder that is not the file of one of `retained`: stray files,
    // leftover temporary files, folders and links (as links) included.
    void prune(const QSet<ChannelURL>& retained) const;

    // The article's file: directory() followed by its file name.
    QString cacheFilePath(const ChannelURL& url) const;
    // The 64 lower-case hexadecimal digits of the SHA-256 of the address's exact text.
    static QString cacheFileName(const ChannelURL& url);

private:
    // The folder, opened for one operation; none without a folder or when it cannot be opened.
    std::optional<ArticleCacheFolder> openFolder() const;

    QString directory_;
    std::optional<QString> directoryError_;
};

} // namespace orrisweave
