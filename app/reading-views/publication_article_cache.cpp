#include "app/reading-views/publication_article_cache.h"

#include "app/management/storage_directory.h"
#include "app/reading-views/utf8_validation.h"
#include "core/library/folder_creation.h"
#include "core/model/described_error.h"
#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"
#include "core/model/json_value.h"
#include "core/model/strict_json_scanner.h"

#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <tuple>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

std::atomic<std::uint64_t> storesAttempted{0};

// An entry is one flat object; anything nested deeper is not one of ours.
constexpr std::int64_t deepestEntryNesting = 8;

// The folder an argument-less cache uses; throws StorageDirectoryError.
QString defaultDirectory() {
    return resolveStorageDirectory(PublicationArticleCache::storageFolderName) + u'/' +
           PublicationArticleCache::articlesFolderName;
}

// A JSON string of UTF-8 text: quote and backslash escaped, control characters as \u00XX.
void appendJSONString(QByteArray& out, QByteArrayView utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out.append('\\').append(c);
        } else if (byte < 0x20) {
            out.append("\\u00").append(hex[byte >> 4]).append(hex[byte & 0xF]);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

// The file form of an entry, or none when it cannot be written: a tag that is not valid text,
// or a form larger than a file may be.
std::optional<QByteArray> encodedEntry(const QByteArray& html, const std::optional<QString>& etag) {
    const qint64 base64Size = 4 * ((qint64(html.size()) + 2) / 3);
    if (base64Size > PublicationArticleCache::maximumFileBytes ||
        (etag && !QStringView(*etag).isValidUtf16())) {
        return std::nullopt;
    }
    QByteArray encoded;
    encoded.reserve(base64Size + 16);
    encoded.append("{\"html\":\"").append(html.toBase64()).append('"');
    if (etag) {
        encoded.append(",\"etag\":");
        appendJSONString(encoded, etag->toUtf8());
    }
    encoded.append('}');
    if (encoded.size() > PublicationArticleCache::maximumFileBytes) {
        return std::nullopt;
    }
    return encoded;
}

// The entry a file holds: any key order, other keys ignored, a null "etag" taken as none.
std::optional<PublicationArticleCache::Entry> decodedEntry(const QByteArray& bytes) {
    try {
        const JSONValue document = checkJSONDocument(bytes, deepestEntryNesting);
        if (!document.isObject()) {
            return std::nullopt;
        }
        const std::optional<JSONValue> html = document.member(u"html");
        const std::optional<JSONValue> etag = document.member(u"etag");
        if (!html || !html->isString() || (etag && !etag->isString() && !etag->isNull())) {
            return std::nullopt;
        }
        QByteArray::FromBase64Result page = QByteArray::fromBase64Encoding(
            html->stringUTF8().toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
        if (!page) {
            return std::nullopt;
        }
        PublicationArticleCache::Entry entry{std::move(page.decoded), std::nullopt};
        if (etag && etag->isString()) {
            entry.etag = etag->toString();
        }
        return entry;
    } catch (const DescribedError&) {
        return std::nullopt;
    }
}

bool isOlder(const ArticleCacheFolder::Item& a, const ArticleCacheFolder::Item& b) {
    // An item whose time could not be read counts as the oldest of all.
    if (!a.modified || !b.modified) {
        return !a.modified && b.modified;
    }
    return std::tie(a.modified->tv_sec, a.modified->tv_nsec) <
           std::tie(b.modified->tv_sec, b.modified->tv_nsec);
}

// Deletes the oldest items beyond the most the folder keeps; equal times keep listing order.
void trimToNewest(const ArticleCacheFolder& folder) {
    std::optional<std::vector<ArticleCacheFolder::Item>> items = folder.list(true);
    if (!items || qsizetype(items->size()) <= PublicationArticleCache::maximumItemCount) {
        return;
    }
    std::stable_sort(items->begin(), items->end(), isOlder);
    const auto excess = items->size() - std::size_t(PublicationArticleCache::maximumItemCount);
    for (std::size_t index = 0; index < excess; ++index) {
        folder.removeItem((*items)[index].name);
    }
}

} // namespace

PublicationArticleCache::PublicationArticleCache(std::optional<QString> directory) {
    try {
        directory_ = directory ? checkedStorageFolder(*directory) : defaultDirectory();
    } catch (const StorageDirectoryError& error) {
        directoryError_ = error.errorDescription();
        return;
    }
    // A folder that cannot be made shows later as missing copies and unsaved ones.
    try {
        createFolders(filePathBytes(directory_));
    } catch (const FileError&) {
        // Said where a copy is read or saved.
    }
}

std::optional<ArticleCacheFolder> PublicationArticleCache::openFolder() const {
    return directory_.isEmpty() ? std::nullopt : ArticleCacheFolder::open(directory_);
}

QString PublicationArticleCache::cacheFileName(const ChannelURL& url) {
    return QString::fromLatin1(
        QCryptographicHash::hash(url.absoluteString().toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

QString PublicationArticleCache::cacheFilePath(const ChannelURL& url) const {
    return directory_ + u'/' + cacheFileName(url);
}

std::optional<PublicationArticleCache::Entry>
PublicationArticleCache::readCachedArticle(const ChannelURL& url) const {
    const std::optional<ArticleCacheFolder> folder = openFolder();
    if (!folder) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes =
        folder->readFile(cacheFileName(url).toLatin1(), maximumFileBytes);
    std::optional<Entry> entry = bytes ? decodedEntry(*bytes) : std::nullopt;
    if (!entry || entry->html.size() > maximumFileBytes || !isWellFormedUTF8(entry->html)) {
        return std::nullopt;
    }
    return entry;
}

void PublicationArticleCache::storeCachedArticle(const QByteArray& html,
                                                 const std::optional<QString>& etag,
                                                 const ChannelURL& url) const {
    const std::optional<QByteArray> encoded = encodedEntry(html, etag);
    const std::optional<ArticleCacheFolder> folder = encoded ? openFolder() : std::nullopt;
    if (!folder) {
        return;
    }
    // Every attempt counts, so the next prune looks at the folder again.
    storesAttempted.fetch_add(1, std::memory_order_relaxed);
    // A failed write still trims: the folder may be full of older files.
    folder->replaceFile(cacheFileName(url).toLatin1(), *encoded);
    trimToNewest(*folder);
}

std::uint64_t PublicationArticleCache::storeGeneration() {
    return storesAttempted.load(std::memory_order_relaxed);
}

void PublicationArticleCache::removeCachedArticle(const ChannelURL& url) const {
    const std::optional<ArticleCacheFolder> folder = openFolder();
    if (folder) {
        folder->removeItem(cacheFileName(url).toLatin1());
    }
}

void PublicationArticleCache::prune(const QSet<ChannelURL>& retained) const {
    const std::optional<ArticleCacheFolder> folder = openFolder();
    const std::optional<std::vector<ArticleCacheFolder::Item>> items =
        folder ? folder->list(false) : std::nullopt;
    if (!items) {
        return;
    }
    QSet<QByteArray> kept;
    for (const ChannelURL& url : retained) {
        kept.insert(cacheFileName(url).toLatin1());
    }
    for (const ArticleCacheFolder::Item& item : *items) {
        if (!kept.contains(item.name)) {
            folder->removeItem(item.name);
        }
    }
}

} // namespace orrisweave
