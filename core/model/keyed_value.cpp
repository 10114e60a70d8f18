/*
 * Reads and edits the variant behind one archive value. Scalars come back as copies, or as none
 * when the variant holds another alternative; integer and real are not converted into each other.
 * Dictionary entries are scanned in order with exact key comparison.
 */
#include "core/model/keyed_value.h"

namespace orrisweave {

std::optional<std::int64_t> KeyedValue::asInteger() const {
    if (const auto* number = std::get_if<std::int64_t>(&storage_)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<double> KeyedValue::asReal() const {
    if (const auto* number = std::get_if<double>(&storage_)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<bool> KeyedValue::asBoolean() const {
    if (const auto* flag = std::get_if<bool>(&storage_)) {
        return *flag;
    }
    return std::nullopt;
}

std::optional<Instant> KeyedValue::asDate() const {
    if (const auto* instant = std::get_if<Instant>(&storage_)) {
        return *instant;
    }
    return std::nullopt;
}

const KeyedValue* KeyedValue::member(QStringView key) const {
    const Dictionary* entries = asDictionary();
    if (entries == nullptr) {
        return nullptr;
    }
    for (const Entry& entry : *entries) {
        if (entry.first == key) {
            // Points into the entry vector, so a later set() that appends an entry can invalidate
            // it.
            return &entry.second;
        }
    }
    return nullptr;
}

void KeyedValue::set(const QString& key, KeyedValue value) {
    if (asDictionary() == nullptr) {
        // The earlier payload is dropped here, so the std::get below cannot throw.
        storage_ = Dictionary{};
    }
    Dictionary& entries = std::get<Dictionary>(storage_);
    for (Entry& entry : entries) {
        if (entry.first == key) {
            // Overwriting in place keeps the entry's position and the key unique.
            entry.second = std::move(value);
            return;
        }
    }
    entries.emplace_back(key, std::move(value));
}

} // namespace orrisweave
