#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace orrisweave {

// HTTP entity tags as WebDAV servers hand them out. Apache marks a tag weak ("W/" in front)
// for about a second after a write; a weak tag never matches If-Match, and the strong tag that
// follows carries the same quoted value.

bool isWeakEntityTag(QStringView tag);
// The quoted value without the weak mark.
QStringView opaqueEntityTag(QStringView tag);
// Whether two tags name the same version, weak marks aside.
bool entityTagsMatchWeakly(QStringView a, QStringView b);
bool entityTagsMatchWeakly(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace orrisweave
