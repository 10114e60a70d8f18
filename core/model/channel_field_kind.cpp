/*
 * Converts field kinds to raw texts and back through one table indexed by the enum's value.
 */
#include "core/model/channel_field_kind.h"

#include <utility>

namespace orrisweave {

namespace {

// Must keep the order of the enum and allChannelFieldKinds: index 3 is `decimal` in all three.
constexpr std::array<QStringView, 10> rawTexts = {
    u"text", u"longText", u"integer", u"decimal", u"boolean",
    u"date", u"dateTime", u"url",     u"image",   u"choice",
};

} // namespace

QString rawText(ChannelFieldKind kind) {
    return rawTexts[static_cast<std::size_t>(kind)].toString();
}

std::optional<ChannelFieldKind> parseChannelFieldKind(QStringView text) {
    for (std::size_t i = 0; i < rawTexts.size(); ++i) {
        if (text == rawTexts[i]) {
            return allChannelFieldKinds[i];
        }
    }
    return std::nullopt;
}

} // namespace orrisweave
