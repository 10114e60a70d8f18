#pragma once

#include "core/reading/event_date_formatter.h"

#include <QLocale>
#include <QString>
#include <optional>

namespace orrisweave {

// The date line of a post. A date written as "yyyy-MM-dd" (four, two and two ASCII digits, a
// real Gregorian day) is shown in the medium date style of the reader's locale, without a time,
// for that very day whatever the computer's time zone; any other text is shown as the post
// carries it. One formatter serves every row of a list. Main thread.
class PublicationDateText final {
public:
    explicit PublicationDateText(const QLocale& locale = QLocale());

    QString text(const QString& date) const;

    // Seconds from 1970 to the start (UTC) of the day `date` names; none for any other text.
    static std::optional<double> parseDay(const QString& date);

private:
    ChannelEventDateFormatter formatter_;
};

} // namespace orrisweave
