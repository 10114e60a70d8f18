/*
 * Maps view kinds to their raw texts and back through one table.
 */
#include "core/model/channel_view_kind.h"

#include <array>
#include <utility>

namespace orrisweave {

namespace {

// rawText uses the enumerator's value as the index, so the rows must stand in the enum's order:
// browse is 0, unsupported is 8.
constexpr std::array<std::pair<ChannelViewKind, QStringView>, 9> rawTexts = {{
    {ChannelViewKind::browse, u"browse"},
    {ChannelViewKind::bookmarks, u"bookmarks"},
    {ChannelViewKind::downloads, u"downloads"},
    {ChannelViewKind::events, u"events"},
    {ChannelViewKind::search, u"search"},
    {ChannelViewKind::publication, u"publication"},
    {ChannelViewKind::contentPage, u"contentPage"},
    {ChannelViewKind::map, u"map"},
    {ChannelViewKind::unsupported, u"unsupported"},
}};

} // namespace

QString rawText(ChannelViewKind kind) {
    return rawTexts[static_cast<std::size_t>(kind)].second.toString();
}

std::optional<ChannelViewKind> parseChannelViewKind(QStringView text) {
    for (const auto& [kind, raw] : rawTexts) {
        if (text == raw) {
            return kind;
        }
    }
    // Unknown text gives nothing, while "unsupported" itself gives that kind, so a caller can tell
    // them apart.
    return std::nullopt;
}

} // namespace orrisweave
