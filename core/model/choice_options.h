#pragma once

#include "core/model/json_value.h"

#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <vector>

namespace orrisweave {

// The options of one choice field, read once so that each value is a single hash look-up however
// many options the field has. Only a configuration object with an "options" array restricts the
// field; then a value must be one of the options, compared exactly, and no value passes when an
// option is not a string or two options are canonically equal.
//
// The options stay in the configuration's JSON document, which the object keeps alive; the table
// holds only their positions (about five bytes per option). Immutable once made; any thread may
// read it.
class ChoiceOptions {
public:
    explicit ChoiceOptions(const std::optional<JSONValue>& configuration);

    bool accepts(const JSONValue& value) const;

private:
    // Adds option `index` unless an equal text is there; false when it was.
    bool insert(std::uint32_t index);
    bool contains(QByteArrayView text) const;
    std::size_t firstSlot(QByteArrayView text) const;

    bool restricts_ = false;
    JSONValue options_;
    // Open addressing with linear probing: option positions plus one, 0 for an empty slot. Empty
    // when the options refuse every value.
    std::vector<std::uint32_t> slots_;
};

} // namespace orrisweave
