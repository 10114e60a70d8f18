#pragma once

#include "core/model/url_components.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace orrisweave {

// An address as the reader keeps it: the exact text it was made from, with its raw RFC 3986
// components. Two addresses are equal when their texts are equal, so "HTTPS://host/" and
// "https://host/" are different addresses (the URL policy accepts both).
class ChannelURL {
public:
    // Accepts non-empty text that QUrl's strict mode accepts and that splits by the generic URI
    // grammar; relative references included. Nothing is trimmed or repaired.
    static std::optional<ChannelURL> parse(const QString& text);
    // The fully encoded text of a valid QUrl (QUrl has lower-cased its scheme and host).
    static std::optional<ChannelURL> fromQUrl(const QUrl& url);

    // The text the address was made from.
    const QString& absoluteString() const { return text_; }
    const URLComponents& components() const { return components_; }

    const std::optional<QString>& scheme() const { return components_.scheme(); }
    const std::optional<QString>& user() const { return components_.user(); }
    const std::optional<QString>& password() const { return components_.password(); }
    const std::optional<QString>& host() const { return components_.host(); }
    std::optional<int> port() const { return components_.port(); }
    const QString& path() const { return components_.path(); }
    const std::optional<QString>& query() const { return components_.query(); }
    const std::optional<QString>& fragment() const { return components_.fragment(); }
    std::optional<QString> hostLowercased() const { return components_.hostLowercased(); }
    std::vector<URLQueryItem> queryItems() const { return components_.queryItems(); }

    // For the network layer.
    QUrl toQUrl() const;

    // `reference` resolved against this address by RFC 3986, every inherited component kept as
    // written. Absent when the reference does not parse, this address has no scheme, or the
    // result is not an address.
    std::optional<ChannelURL> resolved(const QString& reference) const;

    friend bool operator==(const ChannelURL& a, const ChannelURL& b) { return a.text_ == b.text_; }

private:
    ChannelURL(QString text, URLComponents components);

    QString text_;
    URLComponents components_;
};

inline size_t qHash(const ChannelURL& url, size_t seed = 0) noexcept {
    return qHash(url.absoluteString(), seed);
}

} // namespace orrisweave

template <> struct std::hash<orrisweave::ChannelURL> {
    std::size_t operator()(const orrisweave::ChannelURL& url) const noexcept {
        return orrisweave::qHash(url);
    }
};
