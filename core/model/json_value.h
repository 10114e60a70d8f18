#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orrisweave {

class CanonicalJSONWriter;

namespace json_detail {
struct Storage;
struct Node;
struct Access;
void prefetchChildren(const Storage& storage, std::uint32_t index);
void prefetchFirstKeyText(const Storage& storage, std::uint32_t index);
} // namespace json_detail

class JSONMember;
template <typename Item, std::uint32_t Step> class JSONNodeRange;

// One JSON value: object, array, string, number (kept as its source text), bool or null.
//
// A value is an immutable handle into a tree that it shares with the other values of the same
// document; copying a value is cheap and the sharing is never visible. Values may be read from any
// thread. A value keeps its whole document alive, source bytes included.
//
// Texts compare under Unicode canonical equivalence, both string values and object keys; numbers
// compare by their source text, so 1, 1.0 and 1e0 are three different numbers. An object holds
// each key once.
class JSONValue {
public:
    enum class Kind : std::uint8_t { object, array, string, number, boolean, null };

    using ElementRange = JSONNodeRange<JSONValue, 1>;
    using MemberRange = JSONNodeRange<JSONMember, 2>;

    // The null value.
    JSONValue() = default;

    // Members with canonically equal keys collapse to the last of them.
    static JSONValue object(std::vector<std::pair<QString, JSONValue>> members);
    static JSONValue object(std::initializer_list<std::pair<QString, JSONValue>> members);
    static JSONValue array(const std::vector<JSONValue>& elements);
    static JSONValue array(std::initializer_list<JSONValue> elements);
    static JSONValue string(const QString& text);
    // The text is kept as given; it is not checked against JSON number syntax.
    static JSONValue number(const QString& sourceText);
    static JSONValue boolean(bool value);
    static JSONValue null() { return {}; }

    Kind kind() const { return kind_; }
    bool isObject() const { return kind() == Kind::object; }
    bool isArray() const { return kind() == Kind::array; }
    bool isString() const { return kind() == Kind::string; }
    bool isNumber() const { return kind() == Kind::number; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isNull() const { return kind() == Kind::null; }

    // The decoded text of a string; empty for other kinds.
    QString toString() const;
    // The same text as UTF-8 bytes, valid while this value (or another of its document) lives.
    QByteArrayView stringUTF8() const;
    // The exact source text of a number; empty for other kinds.
    QString numberText() const;
    QByteArrayView numberUTF8() const;
    // The payload of a bool; false for other kinds.
    bool toBool() const;

    // Element count of an array or member count of an object; 0 for other kinds.
    qsizetype size() const;
    // Element `index` of an array; null when the value is not an array or the index is outside it.
    JSONValue at(qsizetype index) const;
    // at(index).stringUTF8() without making a handle, for loops over large arrays: empty when the
    // element is not a string.
    QByteArrayView elementStringUTF8(qsizetype index) const;
    ElementRange elements() const;

    // The value under the key that is canonically equivalent to `key`, if the object has one.
    std::optional<JSONValue> member(QStringView key) const;
    // The same for a key given as the UTF-8 bytes of its NFC form (ASCII keys are in NFC).
    std::optional<JSONValue> memberWithCanonicalKey(QByteArrayView canonicalKey) const;
    bool contains(QStringView key) const { return member(key).has_value(); }
    // Members in an unspecified but fixed order; empty for other kinds.
    MemberRange members() const;

    // Hints for a loop over many values, which change nothing: start loading the nodes under
    // this array or object, or the source text from its first key on (best once those are in).
    void prefetchNodes() const {
        if (storage_) {
            json_detail::prefetchChildren(*storage_, index_);
        }
    }
    void prefetchText() const {
        if (storage_) {
            json_detail::prefetchFirstKeyText(*storage_, index_);
        }
    }

    // Writes the tagged form: {"<case>":{"_0":payload}}, numbers as JSON strings, {"null":{}}.
    void encode(CanonicalJSONWriter& writer) const;

    // Approximate bytes of memory that this value's document keeps alive.
    std::size_t storageFootprint() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    friend class JSONMember;
    friend class JSONNodeRange<JSONValue, 1>;
    friend struct json_detail::Access;
    JSONValue(std::shared_ptr<const json_detail::Storage> storage, std::uint32_t index);
    const json_detail::Node& node() const;

    std::shared_ptr<const json_detail::Storage> storage_;
    std::uint32_t index_ = 0;
    // The node's kind, kept beside the index (where the handle has room) so that the kind tests
    // every reader makes need not reach into the shared storage.
    Kind kind_ = Kind::null;
};

// One member of an object, as the member range yields it.
class JSONMember {
public:
    // The key in NFC (canonically equivalent to the key as written).
    QString key() const;
    QByteArrayView keyUTF8() const;
    JSONValue value() const;

private:
    friend class JSONValue;
    friend class JSONNodeRange<JSONMember, 2>;
    JSONMember(const std::shared_ptr<const json_detail::Storage>* storage, std::uint32_t keyIndex)
        : storage_(storage), keyIndex_(keyIndex) {}
    const std::shared_ptr<const json_detail::Storage>* storage_;
    std::uint32_t keyIndex_;
};

// The elements of an array (Item JSONValue, step 1) or members of an object (Item JSONMember,
// step 2: key node, value node). Keeps the document alive while it is iterated.
template <typename Item, std::uint32_t Step> class JSONNodeRange {
public:
    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Item;
        Item operator*() const {
            if constexpr (Step == 1) {
                return Item(*storage_, index_);
            } else {
                return Item(storage_, index_);
            }
        }
        iterator& operator++() {
            index_ += Step;
            return *this;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.index_ == b.index_;
        }

    private:
        friend class JSONNodeRange;
        iterator(const std::shared_ptr<const json_detail::Storage>* storage, std::uint32_t index)
            : storage_(storage), index_(index) {}
        const std::shared_ptr<const json_detail::Storage>* storage_;
        std::uint32_t index_;
    };
    iterator begin() const { return {&storage_, first_}; }
    iterator end() const { return {&storage_, first_ + Step * count_}; }
    qsizetype size() const { return count_; }

    // Hints for a loop over a large range, which change nothing: start loading the nodes under
    // item `index`, or the source text from its first key on (best once those nodes are in).
    void prefetchNodesUnder(qsizetype index) const {
        if (index >= 0 && index < count_) {
            json_detail::prefetchChildren(*storage_, itemIndex(index));
        }
    }
    void prefetchTextOf(qsizetype index) const {
        if (index >= 0 && index < count_) {
            json_detail::prefetchFirstKeyText(*storage_, itemIndex(index));
        }
    }

private:
    friend class JSONValue;
    JSONNodeRange(std::shared_ptr<const json_detail::Storage> storage, std::uint32_t first,
                  std::uint32_t count)
        : storage_(std::move(storage)), first_(first), count_(count) {}
    // The node of an element, or of a member's value.
    std::uint32_t itemIndex(qsizetype index) const {
        return first_ + Step * static_cast<std::uint32_t>(index) + (Step - 1);
    }
    std::shared_ptr<const json_detail::Storage> storage_;
    std::uint32_t first_;
    std::uint32_t count_;
};

} // namespace orrisweave
