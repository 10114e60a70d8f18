#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace orrisweave {

// One "name=value" piece of a query, percent-decoded. A piece without "=" has no value.
struct URLQueryItem {
    QString name;
    std::optional<QString> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// The RFC 3986 split of an address or relative reference, done on the text exactly as written.
// Unlike QUrl it keeps the scheme's letter case and tells an absent user, password, query or
// fragment from an empty one ("https://@host" has an empty user, "https://host/#" an empty
// fragment). Components are raw (still percent-encoded).
class URLComponents {
public:
    // Refuses text outside the generic URI grammar: spaces, control and non-ASCII characters,
    // bad percent escapes, a port that is not a number up to 65535, a malformed IP literal.
    static std::optional<URLComponents> parse(QStringView text);

    // As written, letter case kept.
    const std::optional<QString>& scheme() const { return scheme_; }
    // The raw text between "//" and the path; present whenever the reference has "//".
    const std::optional<QString>& authority() const { return authority_; }
    const std::optional<QString>& user() const { return user_; }
    const std::optional<QString>& password() const { return password_; }
    // Present (possibly empty) whenever the authority is. An IPv6 or future IP literal keeps its
    // brackets: "[::1]".
    const std::optional<QString>& host() const { return host_; }
    // Absent also when ":" is followed by no digits ("https://host:/").
    std::optional<int> port() const { return port_; }
    const QString& path() const { return path_; }
    // Without its "?".
    const std::optional<QString>& query() const { return query_; }
    // Without its "#".
    const std::optional<QString>& fragment() const { return fragment_; }

    // The host in lower case, for comparisons; absent without a host.
    std::optional<QString> hostLowercased() const;
    // The path percent-decoded; absent when an escape does not decode to UTF-8.
    std::optional<QString> decodedPath() const;
    // The query split at "&", each piece at its first "="; names and values percent-decoded
    // ("+" stays "+"). No items for an absent or empty query.
    std::vector<URLQueryItem> queryItems() const;

    // The text of `reference` resolved against this (absolute) address by RFC 3986 section 5.2,
    // keeping every inherited component exactly as written. Absent when this has no scheme.
    std::optional<QString> resolvedReferenceText(const URLComponents& reference) const;

    friend bool operator==(const URLComponents&, const URLComponents&) = default;

private:
    URLComponents() = default;
    bool splitAuthority(QStringView text);

    std::optional<QString> scheme_;
    std::optional<QString> authority_;
    std::optional<QString> user_;
    std::optional<QString> password_;
    std::optional<QString> host_;
    std::optional<int> port_;
    QString path_;
    std::optional<QString> query_;
    std::optional<QString> fragment_;
};

// Decodes "%XX" escapes; absent when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(QStringView text);

} // namespace orrisweave
