#pragma once

#include "core/model/instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <memory>

namespace orrisweave {

// Writes moments in a locale's own date and time styles (ICU), in a given zone. Not shared between
// threads: make one where it is needed.
class ChannelEventDateFormatter final {
public:
    enum class Style { none, shortStyle, medium };
    enum class Calendar {
        // The locale's own calendar, which need not be the Gregorian one (Thai, for one).
        localeDefault,
        // The Gregorian calendar extended back before 1582.
        prolepticGregorian,
    };

    ChannelEventDateFormatter(const QLocale& locale, const QTimeZone& zone, Style dateStyle,
                              Style timeStyle, Calendar calendar);
    ~ChannelEventDateFormatter();
    ChannelEventDateFormatter(ChannelEventDateFormatter&&) noexcept;
    ChannelEventDateFormatter& operator=(ChannelEventDateFormatter&&) noexcept;

    Style dateStyle() const;
    void setDateStyle(Style style);

    // The moment as the zone's wall clock shows it; far moments are saturated.
    QString string(Instant moment) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace orrisweave
