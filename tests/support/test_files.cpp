#include "tests/support/test_files.h"

#include <QFile>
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(contents) != contents.size() || !file.flush()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

} // namespace orrisweave::test_support
