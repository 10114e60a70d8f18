#pragma once

#include "core/model/instant.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace orrisweave {

// One value of a keyed archive: the tree that stored records are encoded into before the storage
// layer writes it as a property list, and that it reads back. Dictionaries keep their entries in
// the order they were added; a key appears at most once. A plain value, safe on any thread.
class KeyedValue {
public:
    using Array = std::vector<KeyedValue>;
    using Entry = std::pair<QString, KeyedValue>;
    using Dictionary = std::vector<Entry>;

    enum class Kind { string, integer, real, boolean, date, data, array, dictionary };

    KeyedValue() : storage_(Dictionary{}) {}
    static KeyedValue string(QString text) { return KeyedValue(std::move(text)); }
    static KeyedValue integer(std::int64_t number) { return KeyedValue(number); }
    static KeyedValue real(double number) { return KeyedValue(number); }
    static KeyedValue boolean(bool flag) { return KeyedValue(flag); }
    static KeyedValue date(Instant instant) { return KeyedValue(instant); }
    static KeyedValue data(QByteArray bytes) { return KeyedValue(std::move(bytes)); }
    static KeyedValue array(Array items = {}) { return KeyedValue(std::move(items)); }
    static KeyedValue dictionary(Dictionary entries = {}) { return KeyedValue(std::move(entries)); }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }

    // The payload when the value is of that kind; none otherwise.
    const QString* asString() const { return std::get_if<QString>(&storage_); }
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    std::optional<bool> asBoolean() const;
    std::optional<Instant> asDate() const;
    const QByteArray* asData() const { return std::get_if<QByteArray>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }

    // The value of `key` in a dictionary; null for another kind or a missing key.
    const KeyedValue* member(QStringView key) const;
    // Sets `key` in a dictionary, replacing an earlier value of the same key; a value of another
    // kind becomes a dictionary first.
    void set(const QString& key, KeyedValue value);

    friend bool operator==(const KeyedValue&, const KeyedValue&) = default;

private:
    explicit KeyedValue(QString text) : storage_(std::move(text)) {}
    explicit KeyedValue(std::int64_t number) : storage_(number) {}
    explicit KeyedValue(double number) : storage_(number) {}
    explicit KeyedValue(bool flag) : storage_(flag) {}
    explicit KeyedValue(Instant instant) : storage_(instant) {}
    explicit KeyedValue(QByteArray bytes) : storage_(std::move(bytes)) {}
    explicit KeyedValue(Array items) : storage_(std::move(items)) {}
    explicit KeyedValue(Dictionary entries) : storage_(std::move(entries)) {}

    // In the order of Kind.
    std::variant<QString, std::int64_t, double, bool, Instant, QByteArray, Array, Dictionary>
        storage_;
};

} // namespace orrisweave
