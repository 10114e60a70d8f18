// Feeds arbitrary text to the readers of the caching headers: HTTP dates, Cache-Control,
// delta-seconds and Retry-After. The input's lines are the Cache-Control, Age, Date, Expires and
// Retry-After values of one response. Crashes, sanitizer reports, a wait or freshness that is
// negative or not a number, a date that does not read back from its own IMF-fixdate form, and
// directives whose names are not lower-cased are not expected.

#include "core/network/http_date.h"
#include "core/network/refresh_guidance.h"
#include "fuzz/fuzz_support.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace orrisweave;
using namespace orrisweave::fuzzing;
using namespace Qt::StringLiterals;

namespace {

// 2025-03-14T09:30:00Z: two-digit years are read relative to it.
const Instant reference = Instant::fromSecondsSince1970(1'741'944'600);

std::optional<QString> line(const QStringList& lines, qsizetype index) {
    return index < lines.size() ? std::optional<QString>(lines[index]) : std::nullopt;
}

bool isWait(double seconds) {
    return std::isfinite(seconds) && seconds >= 0;
}

void checkDate(const QString& text) {
    const std::optional<Instant> date = parseHTTPDateText(text, reference);
    require(date == parseHTTPDateText(text, reference), "a date reads two ways");
    if (!date) {
        return;
    }
    require(date->isFinite(), "a date that is not finite");
    const QDateTime utc = date->toUTCDateTime();
    if (utc.date().year() < 1000 || utc.date().year() > 9999) {
        return; // IMF-fixdate has four year digits
    }
    const QString fixdate = QLocale::c().toString(utc, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
    require(parseHTTPDateText(fixdate, reference) == date, "a date does not read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList lines = textOf(data, size).split(u'\n');
    const ChannelRefreshGuidance guidance{.cacheControl = line(lines, 0),
                                          .age = line(lines, 1),
                                          .date = line(lines, 2),
                                          .expires = line(lines, 3),
                                          .retryAfter = line(lines, 4)};
    for (const QString& text : lines) {
        checkDate(text);
        const std::optional<double> delta = ChannelRefreshGuidance::parseDeltaSeconds(text);
        require(!delta || (isWait(*delta) && *delta <= ChannelRefreshGuidance::maximumDeltaSeconds),
                "delta-seconds out of range");
        require(isWait(ChannelRefreshGuidance::retryAfterDelay(text, reference)),
                "a Retry-After wait that is no wait");
    }
    bool noStore = false;
    for (const ChannelCacheControlDirective& directive : guidance.cacheControlDirectives()) {
        require(directive.name == directive.name.toLower(), "a directive name not lower-cased");
        noStore = noStore || directive.name == u"no-store"_s;
    }
    require(guidance.prohibitsStorage() == noStore, "no-store read two ways");
    require(isWait(guidance.remainingFreshness(reference)), "a freshness that is no duration");
    return 0;
}
