/*
 * Works out from a response's caching headers whether it may be stored, how many seconds it stays
 * fresh and how long a retry should wait. The Cache-Control text is split into directives anew on
 * each query, and both storage and freshness are judged from that list. Seconds and dates go
 * through parsers that give none for unusable text, which the calculations here turn into 0.
 */
#include "core/network/refresh_guidance.h"

#include "core/model/canonical_text.h"
#include "core/network/http_date.h"

#include <QByteArray>
#include <charconv>
#include <cmath>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

// Strips every quote at either end, paired or not, so a value with only an opening quote still
// yields its number.
QStringView trimmedQuotes(QStringView text) {
    while (text.startsWith(u'"')) {
        text = text.sliced(1);
    }
    while (text.endsWith(u'"')) {
        text.chop(1);
    }
    return text;
}

// Negative and not-a-number both become 0.
double atLeastZero(double seconds) {
    return seconds > 0 ? seconds : 0;
}

// Empty text passes, so the caller tests for it separately. Signs, decimal points, exponents and
// non-ASCII digits are refused.
bool isASCIIDigits(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace

// Max-Age="60" gives the name max-age and the value 60. An equals sign with nothing after it gives
// an empty value, whereas a piece without one gives no value.
ChannelCacheControlDirective ChannelRefreshGuidance::parseDirective(QStringView piece) {
    const qsizetype equals = piece.indexOf(u'=');
    if (equals < 0) {
        return {trimmedSpacesAndTabs(piece).toString().toLower(), std::nullopt};
    }
    const QStringView name = trimmedSpacesAndTabs(piece.first(equals));
    const QStringView value = trimmedQuotes(trimmedSpacesAndTabs(piece.sliced(equals + 1)));
    return {name.toString().toLower(), value.toString()};
}

std::vector<ChannelCacheControlDirective> ChannelRefreshGuidance::cacheControlDirectives() const {
    std::vector<ChannelCacheControlDirective> directives;
    if (!cacheControl) {
        return directives;
    }
    // Commas split even inside quoted values: the directives that matter here never quote one.
    for (const QStringView piece : QStringView(*cacheControl).split(u',', Qt::SkipEmptyParts)) {
        directives.push_back(parseDirective(piece));
    }
    return directives;
}

bool ChannelRefreshGuidance::prohibitsStorage() const {
    for (const ChannelCacheControlDirective& directive : cacheControlDirectives()) {
        if (directive.name == "no-store"_L1) {
            return true;
        }
    }
    return false;
}

double ChannelRefreshGuidance::remainingFreshness(Instant now) const {
    std::vector<const ChannelCacheControlDirective*> maxAges;
    // Kept in a named vector because maxAges points into it.
    const std::vector<ChannelCacheControlDirective> directives = cacheControlDirectives();
    for (const ChannelCacheControlDirective& directive : directives) {
        if (directive.name == "no-cache"_L1 || directive.name == "no-store"_L1) {
            // Wins over a max-age wherever it stands in the list.
            return 0;
        }
        if (directive.name == "max-age"_L1) {
            maxAges.push_back(&directive);
        }
    }
    const std::optional<Instant> responseDate = parseHTTPDate(date, now);

    double lifetime = 0;
    // A single max-age decides alone: when its value is missing or unreadable the result is 0,
    // without falling back to Expires.
    if (maxAges.size() == 1) {
        const std::optional<double> maxAge = parseDeltaSeconds(maxAges.front()->value);
        if (!maxAge) {
            return 0;
        }
        lifetime = *maxAge;
    } else if (maxAges.size() > 1) {
        // Applies even when the repeated values agree.
        return 0; // conflicting lifetimes: trust none of them
    } else {
        const std::optional<Instant> expiry = parseHTTPDate(expires, now);
        if (!expiry) {
            return 0;
        }
        // Measured from the server's own Date where there is one, so a local clock that is off
        // does not distort the lifetime.
        lifetime = atLeastZero(expiry->secondsSince(responseDate.value_or(now)));
    }

    const double statedAge = parseDeltaSeconds(age).value_or(0);
    double currentAge = statedAge;
    // A Date ahead of the local clock would give a negative age, so only the stated age counts
    // then.
    if (responseDate && now.secondsSince(*responseDate) >= 0) {
        // With a Date 100 s ago, a stated age of 30 and a max-age of 300, the age is 100 and 200 s
        // remain.
        currentAge = std::max(now.secondsSince(*responseDate), statedAge);
    }
    return atLeastZero(lifetime - currentAge);
}

std::optional<double>
ChannelRefreshGuidance::parseDeltaSeconds(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QStringView digits = trimmedSpacesAndTabs(*text);
    if (digits.isEmpty() || !isASCIIDigits(digits)) {
        return std::nullopt;
    }
    const QByteArray latin1 = digits.toLatin1();
    double value = 0;
    const auto [end, error] =
        std::from_chars(latin1.constData(), latin1.constData() + latin1.size(), value);
    // A number too large for a double is out of range and gives none; one that still fits is
    // capped below.
    if (error != std::errc() || end != latin1.constData() + latin1.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::min(value, maximumDeltaSeconds);
}

std::optional<Instant> ChannelRefreshGuidance::parseHTTPDate(const std::optional<QString>& text) {
    return parseHTTPDate(text, Instant::now());
}

std::optional<Instant> ChannelRefreshGuidance::parseHTTPDate(const std::optional<QString>& text,
                                                             Instant reference) {
    if (!text) {
        return std::nullopt;
    }
    return parseHTTPDateText(*text, reference);
}

double ChannelRefreshGuidance::retryAfterDelay(const std::optional<QString>& retryAfter,
                                               Instant now) {
    if (const std::optional<double> seconds = parseDeltaSeconds(retryAfter)) {
        return *seconds;
    }
    if (const std::optional<Instant> until = parseHTTPDate(retryAfter, now)) {
        // A date 90 s ahead gives 90; one already past gives 0.
        return atLeastZero(until->secondsSince(now));
    }
    return 0;
}

} // namespace orrisweave
