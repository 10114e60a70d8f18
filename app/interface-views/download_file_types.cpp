#include "app/interface-views/download_file_types.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Types whose every subtype belongs to one of the kept kinds.
constexpr QStringView keptMediaPrefixes[] = {u"image/", u"audio/", u"video/", u"font/"};

// The kept kinds that have no media prefix of their own: archives, PDF, spreadsheets,
// presentations and fonts published under application/.
const QStringList& keptTypeNames() {
    static const QStringList names = {
        // archives
        u"application/zip"_s,
        u"application/x-tar"_s,
        u"application/gzip"_s,
        u"application/x-bzip2"_s,
        u"application/x-bzip"_s,
        u"application/x-xz"_s,
        u"application/x-7z-compressed"_s,
        u"application/vnd.rar"_s,
        u"application/x-rar"_s,
        u"application/x-compressed-tar"_s,
        u"application/zstd"_s,
        u"application/x-lzma"_s,
        u"application/x-cpio"_s,
        u"application/x-archive"_s,
        u"application/x-apple-diskimage"_s,
        // PDF
        u"application/pdf"_s,
        // spreadsheets
        u"application/vnd.ms-excel"_s,
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s,
        u"application/vnd.oasis.opendocument.spreadsheet"_s,
        // presentations
        u"application/vnd.ms-powerpoint"_s,
        u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s,
        u"application/vnd.oasis.opendocument.presentation"_s,
        // fonts
        u"application/x-font-ttf"_s,
        u"application/x-font-otf"_s,
        u"application/font-woff"_s,
    };
    return names;
}

bool isKeptName(const QString& name) {
    for (QStringView prefix : keptMediaPrefixes) {
        if (name.startsWith(prefix)) {
            return true;
        }
    }
    return keptTypeNames().contains(name);
}

// A file's type: known to the database, not the catch-all and not a folder or device.
std::optional<QString> fileType(const QMimeType& type) {
    if (!type.isValid() || type.isDefault() || type.name().startsWith(u"inode/")) {
        return std::nullopt;
    }
    return type.name();
}

} // namespace

std::optional<QString> DownloadFileTypes::typeNamed(const QString& mimeTypeOrExtension) {
    if (mimeTypeOrExtension.contains(u'/')) {
        return fileType(QMimeDatabase().mimeTypeForName(mimeTypeOrExtension));
    }
    return typeForExtension(mimeTypeOrExtension.toLower());
}

std::optional<QString> DownloadFileTypes::typeForExtension(const QString& extension) {
    if (extension.isEmpty()) {
        return std::nullopt;
    }
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(u"file."_s + extension);
    for (const QMimeType& type : types) {
        if (std::optional<QString> name = fileType(type)) {
            return name;
        }
    }
    return std::nullopt;
}

QString DownloadFileTypes::preferredExtension(const QString& mimeType) {
    return QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
}

bool DownloadFileTypes::isWorthKeepingExtension(const QString& mimeType) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // By the type itself, not its ancestors: office documents are zip files underneath.
    return isKeptName(type.name());
}

} // namespace orrisweave
