/*
 * Lays out moments as text through an ICU date format that is built lazily and kept between calls.
 * The constructor settles the ICU locale, the first formatting call builds the format, and a
 * change of date style drops it so that the next call builds it anew. Each call also sets the zone
 * offset for its own moment on the kept format, so even const formatting changes shared state.
 */
#include "core/reading/event_date_formatter.h"

#include "core/reading/event_time_zone.h"

#include <algorithm>
#include <cmath>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

namespace orrisweave {

namespace {

// Well inside ICU's calendar range (about 5.8 million years either side of 1970).
constexpr double saturatedMilliseconds = 9.0e15;

icu::DateFormat::EStyle icuStyle(ChannelEventDateFormatter::Style style) {
    switch (style) {
    case ChannelEventDateFormatter::Style::none:
        return icu::DateFormat::kNone;
    case ChannelEventDateFormatter::Style::shortStyle:
        return icu::DateFormat::kShort;
    case ChannelEventDateFormatter::Style::medium:
        return icu::DateFormat::kMedium;
    }
    return icu::DateFormat::kNone;
}

// Qt's C locale is the fixed, machine-readable one; every other locale goes by its BCP 47 tag.
icu::Locale icuLocale(const QLocale& locale, ChannelEventDateFormatter::Calendar calendar) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale result =
        locale.language() == QLocale::C
            ? icu::Locale("en_US_POSIX")
            : icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    // A tag that ICU cannot use falls back to the root locale, so formatting goes on with neutral
    // patterns.
    if (U_FAILURE(status) || result.isBogus()) {
        result = icu::Locale::getRoot();
    }
    // The keyword makes ICU choose Gregorian patterns and years even where the locale's own
    // calendar differs, as in Thai, whose Buddhist years run 543 ahead.
    if (calendar == ChannelEventDateFormatter::Calendar::prolepticGregorian) {
        status = U_ZERO_ERROR;
        result.setKeywordValue("calendar", "gregorian", status);
    }
    return result;
}

// Both libraries count UTF-16 units, so the length carries over unconverted; the text is copied.
icu::UnicodeString icuText(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString qtText(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

struct ChannelEventDateFormatter::Implementation {
    icu::Locale locale;
    QTimeZone zone;
    Style dateStyle;
    Style timeStyle;
    Calendar calendar;
    // Built on first use and again after a style change.
    mutable std::unique_ptr<icu::DateFormat> format;

    // Absent only when ICU cannot build a format even for its root locale.
    icu::DateFormat* icuFormat() const {
        if (!format) {
            format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle),
                                                                 icuStyle(timeStyle), locale));
            if (!format) {
                format.reset(icu::DateFormat::createDateTimeInstance(
                    icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale::getRoot()));
            }
            if (format && calendar == Calendar::prolepticGregorian) {
                UErrorCode status = U_ZERO_ERROR;
                auto gregorian = std::make_unique<icu::GregorianCalendar>(locale, status);
                // ICU otherwise switches to the Julian calendar before 15 October 1582, and the
                // day before that would print as 4 October instead of 14 October.
                gregorian->setGregorianChange(U_DATE_MIN, status);
                if (U_SUCCESS(status)) {
                    // The format takes ownership here, hence the release; if the setup failed, the
                    // unique pointer frees the calendar and the format keeps the one it was built
                    // with.
                    format->adoptCalendar(gregorian.release());
                }
            }
        }
        return format.get();
    }
};

ChannelEventDateFormatter::ChannelEventDateFormatter(const QLocale& locale, const QTimeZone& zone,
                                                     Style dateStyle, Style timeStyle,
                                                     Calendar calendar)
    : implementation_(new Implementation{icuLocale(locale, calendar), zone, dateStyle, timeStyle,
                                         calendar, nullptr}) {}

// The destructor and moves are defined here because the unique pointer needs the complete
// Implementation type to delete it.
ChannelEventDateFormatter::~ChannelEventDateFormatter() = default;
// The source is left without an implementation, so afterwards it may only be destroyed or assigned
// to.
ChannelEventDateFormatter::ChannelEventDateFormatter(ChannelEventDateFormatter&&) noexcept =
    default;
ChannelEventDateFormatter&
ChannelEventDateFormatter::operator=(ChannelEventDateFormatter&&) noexcept = default;

ChannelEventDateFormatter::Style ChannelEventDateFormatter::dateStyle() const {
    return implementation_->dateStyle;
}

void ChannelEventDateFormatter::setDateStyle(Style style) {
    if (style != implementation_->dateStyle) {
        implementation_->dateStyle = style;
        implementation_->format.reset();
    }
}

QString ChannelEventDateFormatter::string(Instant moment) const {
    // NaN would pass through the clamp unchanged, so it is replaced by the start of 1970 first;
    // infinities are caught by the clamp.
    const double seconds = std::isnan(moment.secondsSince1970) ? 0.0 : moment.secondsSince1970;
    const double milliseconds =
        std::clamp(seconds * 1000.0, -saturatedMilliseconds, saturatedMilliseconds);
    const Instant saturated = Instant::fromSecondsSince1970(milliseconds / 1000.0);
    icu::DateFormat* format = implementation_->icuFormat();
    if (format == nullptr) {
        return {};
    }
    // The wall-clock time comes from the system's zone data through Qt, the same data every other
    // date computation of the reader uses; ICU only lays it out.
    const int offset = secondsFromUTC(implementation_->zone, saturated);
    // Set on every call because the offset belongs to this moment: a zone may be at 3600 s in
    // winter and 7200 s in summer, given to ICU as 3,600,000 or 7,200,000 ms. The format owns the
    // new zone object.
    format->adoptTimeZone(new icu::SimpleTimeZone(
        offset * 1000, icuText(QString::fromLatin1(implementation_->zone.id()))));
    icu::UnicodeString text;
    // Rounds down, not toward zero, so half a millisecond before 1970 becomes -1 and stays in
    // 1969.
    format->format(std::floor(milliseconds), text);
    return qtText(text);
}

} // namespace orrisweave
