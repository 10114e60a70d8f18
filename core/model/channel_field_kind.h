#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

namespace orrisweave {

// The type of a field of an object type.
enum class ChannelFieldKind : std::uint8_t {
    text,
    longText,
    integer,
    decimal,
    boolean,
    date,
    dateTime,
    url,
    image,
    choice,
};

// Every case, in declaration order.
inline constexpr std::array<ChannelFieldKind, 10> allChannelFieldKinds = {
    ChannelFieldKind::text,     ChannelFieldKind::longText, ChannelFieldKind::integer,
    ChannelFieldKind::decimal,  ChannelFieldKind::boolean,  ChannelFieldKind::date,
    ChannelFieldKind::dateTime, ChannelFieldKind::url,      ChannelFieldKind::image,
    ChannelFieldKind::choice,
};

QString rawText(ChannelFieldKind kind);
// The case whose raw text is exactly `text` (letter case counts); nothing for any other text.
std::optional<ChannelFieldKind> parseChannelFieldKind(QStringView text);

inline size_t qHash(ChannelFieldKind kind, size_t seed = 0) noexcept {
    return ::qHash(static_cast<std::uint8_t>(kind), seed);
}

} // namespace orrisweave
