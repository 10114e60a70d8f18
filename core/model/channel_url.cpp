/*
 * Makes addresses out of text and gives them back as QUrl. fromQUrl and resolved both finish in
 * parse, so an address from any of the three has passed QUrl's strict mode and the split into
 * components.
 */
#include "core/model/channel_url.h"

#include "core/model/check_work_counters.h"

#include <utility>

namespace orrisweave {

ChannelURL::ChannelURL(QString text, URLComponents components)
    : text_(std::move(text)), components_(std::move(components)) {}

std::optional<ChannelURL> ChannelURL::parse(const QString& text) {
    ManifestCheckCounters& counters = manifestCheckCounters();
    // Counted before the checks, so refused text adds to the work too.
    ++counters.addressParses;
    counters.addressUnitsParsed += static_cast<std::uint64_t>(text.size());
    if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid()) {
        return std::nullopt;
    }
    std::optional<URLComponents> components = URLComponents::parse(text);
    if (!components) {
        return std::nullopt;
    }
    return ChannelURL(text, std::move(*components));
}

std::optional<ChannelURL> ChannelURL::fromQUrl(const QUrl& url) {
    if (!url.isValid()) {
        return std::nullopt;
    }
    return parse(url.toString(QUrl::FullyEncoded));
}

QUrl ChannelURL::toQUrl() const {
    // parse has already accepted this text in the same mode.
    return QUrl(text_, QUrl::StrictMode);
}

std::optional<ChannelURL> ChannelURL::resolved(const QString& reference) const {
    // The empty reference means this document; QUrl calls it invalid, the URI grammar does not.
    if (!reference.isEmpty() && !QUrl(reference, QUrl::StrictMode).isValid()) {
        return std::nullopt;
    }
    const std::optional<URLComponents> parts = URLComponents::parse(reference);
    if (!parts) {
        return std::nullopt;
    }
    const std::optional<QString> text = components_.resolvedReferenceText(*parts);
    // Two parts that pass alone can join into text that does not, so the result goes through parse
    // again.
    return text ? parse(*text) : std::nullopt;
}

} // namespace orrisweave
