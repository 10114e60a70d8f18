#pragma once

#include "core/model/channel_url.h"
#include "core/model/described_error.h"
#include "core/model/instant.h"
#include "core/model/keyed_value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orrisweave {

// A keyed archive whose tree is not the shape a reader expects. `codingPath` names the keys (and
// "Index N" for array items) from the root to the offending value; `debugDescription` is the text
// the error shows.
class KeyedDecodingError final : public DescribedError {
public:
    enum class Kind {
        typeMismatch,  // a value of another kind, or an enum object with the wrong key count
        valueNotFound, // an array ran out of items
        keyNotFound,   // a required key is missing
        dataCorrupted, // a value of the right kind that does not read (a UUID, an address)
    };

    KeyedDecodingError(Kind kind, QStringList codingPath, QString debugDescription);

    Kind kind() const { return kind_; }
    const QStringList& codingPath() const { return codingPath_; }
    const QString& debugDescription() const { return debugDescription_; }

    QString errorDescription() const override { return debugDescription_; }

    friend bool operator==(const KeyedDecodingError& a, const KeyedDecodingError& b) {
        return a.kind_ == b.kind_ && a.codingPath_ == b.codingPath_ &&
               a.debugDescription_ == b.debugDescription_;
    }

private:
    Kind kind_;
    QStringList codingPath_;
    QString debugDescription_;
};

// One value of a keyed archive being read, with its place in the tree for error messages. Every
// accessor throws KeyedDecodingError when the value is not what it asks for. The reader points
// into the archive, which must outlive it.
class KeyedReader {
public:
    explicit KeyedReader(const KeyedValue& value, const QStringList& codingPath = {});

    const KeyedValue& value() const { return *value_; }
    // The keys (and "Index N" for array items) from the top of the archive to this value.
    QStringList codingPath() const;

    // Dictionaries.
    const KeyedValue::Dictionary& dictionary() const;
    bool contains(QStringView key) const;
    KeyedReader required(QStringView key) const;
    std::optional<KeyedReader> optional(QStringView key) const;

    // Arrays.
    std::vector<KeyedReader> array() const;
    // An array of alternating keys and values, the form of a dictionary whose keys are not text;
    // an odd number of items is refused.
    std::vector<std::pair<KeyedReader, KeyedReader>> keyValuePairs() const;

    // Scalars.
    QString string() const;
    std::int64_t integer() const;
    double real() const;
    bool boolean() const;
    Instant date() const;
    QByteArray data() const;
    // Text in the 36-character form, either letter case.
    QUuid uuid() const;
    // A one-entry dictionary whose "relative" key holds the exact address text.
    ChannelURL url() const;

    // The reader of a required key, read as a UUID or a list of UUIDs (shorthands).
    QUuid uuid(QStringView key) const { return required(key).uuid(); }
    std::optional<QUuid> optionalUUID(QStringView key) const;
    std::vector<QUuid> uuidArray() const;

    [[noreturn]] void fail(KeyedDecodingError::Kind kind, const QString& description) const;

private:
    // One step of the path down from the archive's top, shared by every reader below it: the path
    // is spelled out only for an error, and reading a large archive makes a reader per value.
    struct Step {
        std::shared_ptr<const Step> parent;
        // The dictionary key, or empty for an array item.
        QString key;
        std::optional<std::size_t> index;
    };

    KeyedReader(const KeyedValue& value, std::shared_ptr<const Step> path);
    KeyedReader child(const KeyedValue& value, QString key) const;
    KeyedReader child(const KeyedValue& value, std::size_t index) const;
    // The reader of the member named `key` in this dictionary; none when it has none.
    std::optional<KeyedReader> member(QStringView key) const;
    [[noreturn]] void typeMismatch(const QString& expected) const;

    const KeyedValue* value_;
    std::shared_ptr<const Step> path_;
};

// The written forms that the other platform's keyed encoder gives these types.
KeyedValue keyedUUID(const QUuid& uuid); // upper-case canonical text
KeyedValue keyedURL(const ChannelURL& url);
KeyedValue keyedUUIDArray(const std::vector<QUuid>& uuids);

// Sets `key` only when a value is present, as optionals are written.
template <typename T, typename Encode>
void setIfPresent(KeyedValue& dictionary, const QString& key, const std::optional<T>& value,
                  Encode encode) {
    if (value) {
        dictionary.set(key, encode(*value));
    }
}

} // namespace orrisweave
