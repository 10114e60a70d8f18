#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace orrisweave::test_support {

// The absolute path of `relative` (such as "samples/sample-channel.json") in the source tree. The
// tree's place is compiled into this one file only, so that the compiler cache serves every other
// test file to a checkout in any folder.
QString sourceTreePath(const QString& relative);

// The contents of the file at `path`; none when there is no file or it cannot be read.
std::optional<QByteArray> readTestFile(const QString& path);

// Writes `contents` to `path`, replacing what it held; throws std::runtime_error when it cannot.
void writeTestFile(const QString& path, const QByteArray& contents);

// Everything under `folder`, hidden entries included, by path relative to it: each file with its
// bytes, each folder (and anything that is no regular file) with a marker of its kind. Two
// calls compare equal when nothing in the folder was added, removed or written.
std::map<QString, QByteArray> folderContents(const QString& folder);

} // namespace orrisweave::test_support
