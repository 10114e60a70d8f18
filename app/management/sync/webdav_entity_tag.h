#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace orrisweave {

// HTTP entity tags as WebDAV servers hand them out. Apache marks a tag weak ("W/" in front)
// for about a second after a write; a weak tag never matches If-Match, and the strong tag that
// follows carries the same quoted value.

// Whether `text` is an entity tag as HTTP writes one ([W/]"...", visible characters only; a
// single word without the quotes is taken too) of at most 256 characters. Tags come from the server
// and go back in If-Match and into the stored state, so anything else (a line break, a huge value)
// is treated as no tag at all.
bool isWellFormedEntityTag(QStringView text);
// `text` when it is a well-formed entity tag, else none.
std::optional<QString> wellFormedEntityTag(const QString& text);

bool isWeakEntityTag(QStringView tag);
// The quoted value without the weak mark.
QStringView opaqueEntityTag(QStringView tag);
// Whether two tags name the same version, weak marks aside.
bool entityTagsMatchWeakly(QStringView a, QStringView b);
bool entityTagsMatchWeakly(const std::optional<QString>& a, const std::optional<QString>& b);

// A tag this reader makes from a file's bytes, for a server that gives no strong tag of its own:
// a save then reads the file again and compares before it writes.
QString contentEntityTag(const QByteArray& body);
bool isContentEntityTag(QStringView tag);

} // namespace orrisweave
