#pragma once

#include <QByteArrayView>
#include <QString>

namespace orrisweave {

// Writes all of `bytes` to an open file descriptor, resuming after short writes and signals.
// Throws the writing FileError of `path` (the file the descriptor stands for).
void writeToDescriptor(int descriptor, QByteArrayView bytes, const QString& path);

} // namespace orrisweave
