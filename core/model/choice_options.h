#pragma once

#include "core/model/json_value.h"

#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orrisweave {

// The options of one choice field, read once so that each value is a single hash look-up however
// many options the field has. Only a configuration object with an "options" array restricts the
// field; then a value must be one of the options, compared exactly, and no value passes when an
// option is not a string or two options are canonically equal.
//
// The options stay in the configuration's JSON document, which the object keeps alive; the table
// holds only their positions, each with part of its hash so that a probe seldom has to look at
// an option's text (about twelve bytes per option). Immutable once made; any thread may read it.
class ChoiceOptions {
public:
    explicit ChoiceOptions(const std::optional<JSONValue>& configuration);

    bool accepts(const JSONValue& value) const;

    // Whether the field restricts its values to options that are all strings, no two of them
    // canonically equal.
    bool restrictsToDistinctStrings() const { return restricts_ && !slots_.empty(); }

private:
    // Adds option `index` unless an equal text is there; false when it was.
    bool insert(std::uint32_t index);
    bool contains(QByteArrayView text) const;
    // The slot where the text's probe starts and the slot's value when it holds option `index`.
    std::pair<std::size_t, std::uint64_t> slotFor(QByteArrayView text, std::uint32_t index) const;
    QByteArrayView optionText(std::uint64_t slot) const;

    bool restricts_ = false;
    JSONValue options_;
    // Open addressing with linear probing: the high half of an option's hash, then its position
    // plus one; 0 for an empty slot. Empty when the options refuse every value.
    std::vector<std::uint64_t> slots_;
};

} // namespace orrisweave
