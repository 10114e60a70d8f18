#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace orrisweave {

// The outcome of one article fetch.
class ArticleFetchResult {
public:
    // A 200 that passed every check: the page and its "ETag" exactly as received.
    struct Loaded {
        QByteArray html;
        std::optional<QString> etag;
        friend bool operator==(const Loaded&, const Loaded&) = default;
    };
    // A 304 confirming the saved copy's entity tag.
    struct NotModified {
        friend bool operator==(const NotModified&, const NotModified&) = default;
    };
    // A 503: ask again after this many seconds.
    struct RetryLater {
        double seconds = 0;
        friend bool operator==(const RetryLater&, const RetryLater&) = default;
    };
    // A 404 or 410: the article is no longer published.
    struct Gone {
        friend bool operator==(const Gone&, const Gone&) = default;
    };
    using Value = std::variant<Loaded, NotModified, RetryLater, Gone>;

    ArticleFetchResult(Loaded value) : value_(std::move(value)) {}
    ArticleFetchResult(NotModified value) : value_(value) {}
    ArticleFetchResult(RetryLater value) : value_(value) {}
    ArticleFetchResult(Gone value) : value_(value) {}

    const Value& value() const { return value_; }
    // The case's payload, or null for another case.
    template <typename Case> const Case* get() const { return std::get_if<Case>(&value_); }
    template <typename Case> bool is() const { return std::holds_alternative<Case>(value_); }

    friend bool operator==(const ArticleFetchResult&, const ArticleFetchResult&) = default;

private:
    Value value_;
};

} // namespace orrisweave
