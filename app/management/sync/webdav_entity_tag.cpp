#include "app/management/sync/webdav_entity_tag.h"

namespace orrisweave {

bool isWeakEntityTag(QStringView tag) {
    return tag.startsWith(u"W/");
}

QStringView opaqueEntityTag(QStringView tag) {
    return isWeakEntityTag(tag) ? tag.sliced(2) : tag;
}

bool entityTagsMatchWeakly(QStringView a, QStringView b) {
    return opaqueEntityTag(a) == opaqueEntityTag(b);
}

bool entityTagsMatchWeakly(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a && b && entityTagsMatchWeakly(QStringView(*a), QStringView(*b));
}

} // namespace orrisweave
