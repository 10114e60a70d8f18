#include "core/model/choice_options.h"

#include "core/model/canonical_text.h"
#include "core/model/check_work_counters.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <functional>
#include <string_view>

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
    // About a third of the slots stay empty, so that probes stay short.
    slots_.assign(count + count / 2 + 1, 0);
    std::uint32_t index = 0;
    for (const JSONValue& option : options_.elements()) {
        ++manifestCheckCounters().optionComparisons;
        // A large table is far bigger than the cache: start loading the slot a later option will
        // probe, so that the waits overlap.
        constexpr std::uint32_t ahead = 16;
        if (index + ahead < count) {
            __builtin_prefetch(
                &slots_[slotFor(options_.elementStringUTF8(index + ahead), 0).first]);
        }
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

std::pair<std::size_t, std::uint64_t> ChoiceOptions::slotFor(QByteArrayView text,
                                                             std::uint32_t index) const {
    const std::uint64_t hash = std::hash<std::string_view>{}(
        std::string_view(text.data(), static_cast<std::size_t>(text.size())));
    // The low half picks the slot, the high half tells texts apart without reading them.
    const auto first = static_cast<std::size_t>(((hash & 0xFFFFFFFFu) * slots_.size()) >> 32);
    return {first, (hash & 0xFFFFFFFF00000000u) | (std::uint64_t{index} + 1)};
}

QByteArrayView ChoiceOptions::optionText(std::uint64_t slot) const {
    return options_.elementStringUTF8(static_cast<qsizetype>((slot & 0xFFFFFFFFu) - 1));
}

bool ChoiceOptions::insert(std::uint32_t index) {
    const QByteArrayView text = options_.elementStringUTF8(index);
    const auto [first, entry] = slotFor(text, index);
    for (std::size_t slot = first;; slot = slot + 1 == slots_.size() ? 0 : slot + 1) {
        if (slots_[slot] == 0) {
            slots_[slot] = entry;
            return true;
        }
        if ((slots_[slot] >> 32) == (entry >> 32) && optionText(slots_[slot]) == text) {
            return false;
        }
    }
}

bool ChoiceOptions::contains(QByteArrayView text) const {
    if (slots_.empty()) {
        return false;
    }
    const auto [first, entry] = slotFor(text, 0);
    for (std::size_t slot = first;; slot = slot + 1 == slots_.size() ? 0 : slot + 1) {
        if (slots_[slot] == 0) {
            return false;
        }
        if ((slots_[slot] >> 32) == (entry >> 32) && optionText(slots_[slot]) == text) {
            return true;
        }
    }
}

} // namespace orrisweave
