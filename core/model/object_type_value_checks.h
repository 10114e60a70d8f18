#pragma once

// The schema rules of one object type and the check of one record's values against the fields of
// its object type. The snapshot validator runs them after the type's identity and the record's
// reference have passed. Pure functions; the first failure is thrown as ChannelContractError
// (invalidManifest with a fixed sentence that names no field or record, or unsafeURL carrying the
// offending text) and nothing is kept.

#include "core/model/channel_object_type.h"
#include "core/model/channel_record.h"
#include "core/model/channel_url.h"
#include "core/model/choice_options.h"
#include "core/model/json_value.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// validateRecordValues over many records, with the same results and messages, at a cost that
// follows the records rather than their types: the options of each choice field are read once
// however many records use the field, and a record with few values of a type with many fields is
// checked by its values (the declared order of the fields, which decides which failure is
// reported, is walked only when something fails). The object types must outlive the checker.
// Single-threaded.
class RecordValueChecker {
public:
    explicit RecordValueChecker(bool usesEventDates) : usesEventDates_(usesEventDates) {}

    void check(const ChannelRecord& record, const ChannelObjectType& objectType);

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    static constexpr std::uint32_t kNoField = 0xFFFFFFFF;
    // What the checker keeps of one object type.
    struct TypeLayout {
        // Positions of the required fields.
        std::vector<std::uint32_t> required;
        // The first field position by the NFC UTF-8 bytes of its key, as record values are keyed,
        // and per position the next field whose key is canonically equal (none: kNoField).
        std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> firstWithKey;
        std::vector<std::uint32_t> nextWithKey;
        // Per field, the record being checked when its value was last seen, not null.
        std::vector<std::uint64_t> seenIn;
    };

    // Each field in declared order: the rules as written.
    void checkInFieldOrder(const ChannelRecord& record, const ChannelObjectType& objectType);
    // The same rules by the record's values; throws whatever failure it meets first.
    void checkByValues(const ChannelRecord& record, const ChannelObjectType& objectType);
    void checkValue(const JSONValue& value, const ChannelField& field);
    const ChoiceOptions& optionsOf(const ChannelField& field);
    TypeLayout& layoutOf(const ChannelObjectType& objectType);

    bool usesEventDates_;
    std::uint64_t checkedRecords_ = 0;
    std::unordered_map<const ChannelField*, ChoiceOptions> choices_;
    std::unordered_map<const ChannelObjectType*, TypeLayout> layouts_;
};

// The address a record value names: it parses, has a scheme ("https", or "http" as well unless
// `httpsOnly`, in any letter case), a non-empty host and neither user nor password. Port, path,
// query and fragment are not judged. Throws unsafeURL carrying the text unchanged.
ChannelURL validateFieldURL(const QString& text, bool httpsOnly);

// "yyyy-MM-dd" naming a real day of the Gregorian calendar.
bool isValidLegacyDate(QStringView text);

// An RFC 3339 internet date-time: seconds, an optional fraction, and "Z" or a "+hh:mm" offset.
bool isValidDateTime(QStringView text);

} // namespace orrisweave
