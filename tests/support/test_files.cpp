/*
 * Reads, writes and snapshots files for tests. A failed read gives no value while a failed write
 * throws, and the snapshot relies on the former to mark an unreadable file and go on.
 */
#include "tests/support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace orrisweave::test_support {

QString sourceTreePath(const QString& relative) {
    return QStringLiteral(ORRISWEAVE_SOURCE_DIR "/") + relative;
}

std::optional<QByteArray> readTestFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

void writeTestFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    // QFile buffers, so a full disk may show only at the flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(contents) != contents.size() || !file.flush()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

std::map<QString, QByteArray> folderContents(const QString& folder) {
    std::map<QString, QByteArray> contents;
    const QDir root(folder);
    // Links are listed but not followed, so a link to a parent cannot make the walk endless.
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        QByteArray& value = contents[root.relativeFilePath(entry.filePath())];
        // Links are tested first, since isDir() and isFile() look at the target. A pipe falls
        // through to "<other>" and is never opened, which could block.
        if (entry.isSymLink()) {
            value = "<link to " + QFile::encodeName(entry.symLinkTarget()) + '>';
        } else if (entry.isDir()) {
            value = "<folder>";
        } else if (entry.isFile()) {
            value = readTestFile(entry.filePath()).value_or("<unreadable>");
        } else {
            value = "<other>";
        }
    }
    return contents;
}

} // namespace orrisweave::test_support
