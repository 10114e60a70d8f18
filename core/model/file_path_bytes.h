#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace orrisweave {

// File names are bytes, and on Linux not every name is UTF-8: a folder named in Latin-1 on an old
// disk ("caf\xe9") or a home set by a Latin-1 session is still the user's folder. Qt's own pair
// (QFile::encodeName, decodeName) turns each byte that is not UTF-8 into U+FFFD, so the name it
// gives back is another folder. These two keep every byte instead: the UTF-8 in a name becomes
// its characters, and each byte of what is not UTF-8 becomes one lone low surrogate
// (U+DC80..U+DCFF, never made by UTF-8), which filePathBytes turns back into that byte. Paths held
// as QString go to system calls only through filePathBytes, and come from the file system and the
// environment only through filePathFromBytes; Qt's file classes, handed such a path, still see
// U+FFFD, so they are not used for the reader's own files. Shown to a user, a kept byte reads as a
// replacement character. Any thread.

// The characters of the file path `bytes`, with every byte that is not UTF-8 kept.
QString filePathFromBytes(QByteArrayView bytes);

// The bytes of `path` (filePathFromBytes's inverse): UTF-8, and each kept byte as itself.
QByteArray filePathBytes(QStringView path);

// The path of the file system variable `name` (XDG_DATA_HOME, HOME, ...), its bytes kept; empty
// when it is not set or empty.
QString filePathFromEnvironment(const char* name);

} // namespace orrisweave
