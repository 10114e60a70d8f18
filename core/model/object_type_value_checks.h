#pragma once

// The schema rules of one object type and the check of one record's values against the fields of
// its object type. The snapshot validator runs them after the type's identity and the record's
// reference have passed. Pure functions; the first failure is thrown as ChannelContractError
// (invalidManifest with a fixed sentence that names no field or record, or unsafeURL carrying the
// offending text) and nothing is kept.

#include "core/model/channel_object_type.h"
#include "core/model/channel_record.h"
#include "core/model/channel_url.h"
#include "core/model/json_value.h"

#include <QString>
#include <QStringView>

namespace orrisweave {

// Distinct field keys (exact text), non-blank keys and names, configurations that are objects,
// then display roles that name fields of the right kinds: title a text field, subtitle a text or
// long text field, image an image field, primary action a url field.
void validateObjectType(const ChannelObjectType& objectType);

// Each field in declared order: a required field must hold a value other than null; a value that
// is present and not null must suit the field's kind (validateFieldValue). Dates are judged as
// event dates when `usesEventDates` (schema version 6 and later), else as legacy dates.
void validateRecordValues(const ChannelRecord& record, const ChannelObjectType& objectType,
                          bool usesEventDates);

// The rule of the field's kind for one value that is present and not null.
void validateFieldValue(const JSONValue& value, const ChannelField& field, bool usesEventDates);

// The address a record value names: it parses, has a scheme ("https", or "http" as well unless
// `httpsOnly`, in any letter case), a non-empty host and neither user nor password. Port, path,
// query and fragment are not judged. Throws unsafeURL carrying the text unchanged.
ChannelURL validateFieldURL(const QString& text, bool httpsOnly);

// "yyyy-MM-dd" naming a real day of the Gregorian calendar.
bool isValidLegacyDate(QStringView text);

// An RFC 3339 internet date-time: seconds, an optional fraction, and "Z" or a "+hh:mm" offset.
bool isValidDateTime(QStringView text);

} // namespace orrisweave
