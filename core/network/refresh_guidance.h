#pragma once

#include "core/model/instant.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace orrisweave {

// One Cache-Control directive: the name lower-cased, the value as received (quotes at its ends
// removed), absent when the directive had no "=".
struct ChannelCacheControlDirective {
    QString name;
    std::optional<QString> value;

    friend bool operator==(const ChannelCacheControlDirective&,
                           const ChannelCacheControlDirective&) = default;
};

// The caching headers of one manifest response exactly as received, and the answers the refresh
// planning needs from them. Every operation is a pure function of its inputs.
struct ChannelRefreshGuidance {
    std::optional<QString> cacheControl; // "Cache-Control"
    std::optional<QString> age;          // "Age"
    std::optional<QString> date;         // "Date"
    std::optional<QString> expires;      // "Expires"
    std::optional<QString> retryAfter;   // "Retry-After"

    // The directives of `cacheControl` in header order.
    std::vector<ChannelCacheControlDirective> cacheControlDirectives() const;
    // True when any directive is named exactly "no-store".
    bool prohibitsStorage() const;
    // Seconds for which the response counts as fresh at `now`; never below 0. Here and in
    // retryAfterDelay a two-digit year is read relative to `now`.
    double remainingFreshness(Instant now) const;

    // One comma-separated piece of a Cache-Control header.
    static ChannelCacheControlDirective parseDirective(QStringView piece);

    // HTTP delta-seconds: ASCII digits only (white space around them allowed), capped at
    // `maximumDeltaSeconds`; anything else gives no result.
    static std::optional<double> parseDeltaSeconds(const std::optional<QString>& text);
    // Half the span from 1970 to 4001, the most distant future the instants are meant to reach.
    static constexpr double maximumDeltaSeconds = 32'046'105'600.0;

    // An HTTP date in IMF-fixdate, RFC 850 or asctime form, all in GMT. A two-digit year is read
    // relative to the current date; the overload with `reference` reads it relative to that.
    static std::optional<Instant> parseHTTPDate(const std::optional<QString>& text);
    static std::optional<Instant> parseHTTPDate(const std::optional<QString>& text,
                                                Instant reference);

    // How long a "Retry-After" value asks the client to wait at `now`: delta-seconds when they
    // read, otherwise the time until the date it names (0 for a date in the past), otherwise 0.
    static double retryAfterDelay(const std::optional<QString>& retryAfter, Instant now);

    friend bool operator==(const ChannelRefreshGuidance&, const ChannelRefreshGuidance&) = default;
};

} // namespace orrisweave
