#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace orrisweave {

// Which interface shows a view. `unsupported` is a view this reader cannot show.
enum class ChannelViewKind : std::uint8_t {
    browse,
    bookmarks,
    downloads,
    events,
    search,
    publication,
    contentPage,
    map,
    unsupported,
};

QString rawText(ChannelViewKind kind);
// The case whose raw text is exactly `text` (letter case counts); nothing for any other text.
std::optional<ChannelViewKind> parseChannelViewKind(QStringView text);

inline size_t qHash(ChannelViewKind kind, size_t seed = 0) noexcept {
    return ::qHash(static_cast<std::uint8_t>(kind), seed);
}

} // namespace orrisweave
