#include "core/model/choice_options.h"

#include "core/model/canonical_text.h"
#include "core/model/check_work_counters.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <algorithm>

namespace orrisweave {

namespace {

bool isASCII(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether two of the options, all distinct texts, are canonically equal. Only a text beyond
// ASCII can be canonically equal to a different text; there the NFC forms decide.
bool hasCanonicalDuplicate(const JSONValue& options) {
    bool allASCII = true;
    for (qsizetype i = 0; i < options.size() && allASCII; ++i) {
        allASCII = isASCII(options.elementStringUTF8(i));
    }
    if (allASCII) {
        return false;
    }
    std::vector<QByteArray> canonical;
    canonical.reserve(static_cast<std::size_t>(options.size()));
    for (qsizetype i = 0; i < options.size(); ++i) {
        canonical.push_back(
            canonicalForm(QString::fromUtf8(options.elementStringUTF8(i))).toUtf8());
    }
    std::sort(canonical.begin(), canonical.end());
    return std::adjacent_find(canonical.begin(), canonical.end()) != canonical.end();
}

} // namespace

ChoiceOptions::ChoiceOptions(const std::optional<JSONValue>& configuration) {
    std::optional<JSONValue> options =
        configuration ? configuration->member(u"options") : std::nullopt;
    if (!options || !options->isArray()) {
        return;
    }
    restricts_ = true;
    options_ = std::move(*options);
    const auto count = static_cast<std::size_t>(options_.size());
    // A third of the slots stay empty, so that probes stay short.
    slots_.assign(count + count / 2 + 1, 0);
    std::uint32_t index = 0;
    for (const JSONValue& option : options_.elements()) {
        ++manifestCheckCounters().optionComparisons;
        if (!option.isString() || !insert(index++)) {
            slots_ = {};
            return;
        }
    }
    if (hasCanonicalDuplicate(options_)) {
        slots_ = {};
    }
}

bool ChoiceOptions::accepts(const JSONValue& value) const {
    if (!restricts_) {
        return true;
    }
    ++manifestCheckCounters().optionComparisons;
    // Valid UTF-8 on both sides, so equal bytes are equal texts and nothing else is.
    return value.isString() && contains(value.stringUTF8());
}

std::size_t ChoiceOptions::firstSlot(QByteArrayView text) const {
    return qHash(text) % slots_.size();
}

bool ChoiceOptions::insert(std::uint32_t index) {
    const QByteArrayView text = options_.elementStringUTF8(index);
    for (std::size_t slot = firstSlot(text);; slot = (slot + 1) % slots_.size()) {
        if (slots_[slot] == 0) {
            slots_[slot] = index + 1;
            return true;
        }
        if (options_.elementStringUTF8(slots_[slot] - 1) == text) {
            return false;
        }
    }
}

bool ChoiceOptions::contains(QByteArrayView text) const {
    if (slots_.empty()) {
        return false;
    }
    for (std::size_t slot = firstSlot(text);; slot = (slot + 1) % slots_.size()) {
        if (slots_[slot] == 0) {
            return false;
        }
        if (options_.elementStringUTF8(slots_[slot] - 1) == text) {
            return true;
        }
    }
}

} // namespace orrisweave
