#pragma once

#include "core/model/channel_field_kind.h"
#include "core/model/json_value.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace orrisweave {

// The text a detail pane shows for a record field's value, in the user's locale and time zone:
// - a string under kind dateTime: the instant (RFC 3339, with or without a fraction of a second)
//   in the medium date and short time styles, in `zone`;
// - a string under kind date: the "YYYY-MM-DD" day in the medium date style, the same day in
//   every time zone;
// - any other string, and a date or instant that does not parse: the string itself;
// - a number: its source text exactly as the manifest wrote it ("1.50" stays "1.50");
// - a bool: "Yes" or "No", whatever the kind;
// - an object, array or null: the empty string.
QString formatDisplayValue(ChannelFieldKind kind, const JSONValue& value, const QLocale& locale,
                           const QTimeZone& zone);

} // namespace orrisweave
