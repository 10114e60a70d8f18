#pragma once

// The shared, immutable storage behind JSONValue handles. Private to the JSON value and the
// scanner that fills it; nothing outside core/model/json_* should include this header.
//
// A document is kept as its source bytes (shared, not copied), a flat array of 12-byte nodes and a
// small pool for the few texts that differ from their source bytes (strings with escapes, keys that
// are not in NFC, texts of values built in code). The direct children of a container sit side by
// side in the node array; an object's children alternate key, value.

#include "core/model/json_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace orrisweave::json_detail {

enum class NodeKind : std::uint32_t { object, array, string, number, boolean, null };

enum NodeFlag : std::uint32_t {
    kindMask = 0x7,
    // The text bytes live in the pool rather than in the source.
    inPoolFlag = 0x8,
    // A string whose text is entirely ASCII (so already in every normalisation form).
    asciiFlag = 0x10,
    // A boolean that is true.
    trueFlag = 0x20,
    // An object whose members are ordered by key bytes, so lookups may bisect.
    sortedMembersFlag = 0x40,
};

// Objects with more members than this are sorted by key when they are built; smaller ones are
// searched from the front, which is faster for the handful of members most objects have.
inline constexpr std::uint32_t linearMemberLimit = 16;

// Texts, containers and documents are limited to offsets and counts that fit in 32 bits.
inline constexpr std::uint64_t maximumStorageBytes = 0xFFFFFFF0u;

struct Node {
    std::uint32_t meta;   // NodeKind | NodeFlag bits
    std::uint32_t offset; // text: byte offset in source or pool; container: index of first child
    std::uint32_t length; // text: byte length; array: element count; object: member count

    NodeKind kind() const { return static_cast<NodeKind>(meta & kindMask); }
    bool has(NodeFlag flag) const { return (meta & flag) != 0; }
};
static_assert(sizeof(Node) == 12);

// A growable array of trivially copyable items on malloc/realloc, so that growing a large array
// can remap pages instead of copying them and trimming it at the end is done in place.
template <typename T> class PodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer&) = delete;
    PodBuffer& operator=(const PodBuffer&) = delete;
    PodBuffer(PodBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    PodBuffer& operator=(PodBuffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~PodBuffer() { std::free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void reserve(std::size_t wanted) {
        if (wanted > capacity_) {
            reallocate(wanted);
        }
    }
    void push(const T& item) {
        if (size_ == capacity_) {
            grow(size_ + 1);
        }
        data_[size_++] = item;
    }
    void append(const T* items, std::size_t count) {
        if (count == 0) {
            return;
        }
        if (size_ + count > capacity_) {
            grow(size_ + count);
        }
        std::memcpy(data_ + size_, items, count * sizeof(T));
        size_ += count;
    }
    // Appends `count` uninitialised items and returns the first.
    T* extend(std::size_t count) {
        if (size_ + count > capacity_) {
            grow(size_ + count);
        }
        T* first = data_ + size_;
        size_ += count;
        return first;
    }
    void truncate(std::size_t size) { size_ = size; }
    void clear() { size_ = 0; }
    void shrinkToFit() {
        if (size_ == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
        } else if (capacity_ != size_) {
            reallocate(size_);
        }
    }

private:
    void grow(std::size_t needed) {
        std::size_t next = capacity_ < 64 ? 64 : capacity_ + capacity_ / 2;
        reallocate(next < needed ? needed : next);
    }
    void reallocate(std::size_t capacity) {
        void* moved = std::realloc(data_, capacity * sizeof(T));
        if (moved == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(moved);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct Storage {
    QByteArray source;
    PodBuffer<Node> nodes;
    PodBuffer<char> pool;

    const Node& node(std::uint32_t index) const { return nodes[index]; }

    QByteArrayView text(const Node& n) const {
        const char* base = n.has(inPoolFlag) ? pool.data() : source.constData();
        return {base + n.offset, static_cast<qsizetype>(n.length)};
    }

    // Bytes this storage keeps alive: source, nodes and pool.
    std::size_t footprint() const {
        return sizeof(Storage) + static_cast<std::size_t>(source.capacity()) +
               nodes.capacity() * sizeof(Node) + pool.capacity();
    }
};

// An object member as it sits in the node array: key node, then value node.
struct MemberNodes {
    Node key;
    Node value;
};
static_assert(sizeof(MemberNodes) == 2 * sizeof(Node));

// Compares two key texts by their bytes. Keys are stored in NFC, and UTF-8 byte order is code
// point order, so this is the Unicode scalar order of the canonical keys.
inline int compareKeyBytes(QByteArrayView a, QByteArrayView b) {
    const qsizetype common = a.size() < b.size() ? a.size() : b.size();
    const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), static_cast<size_t>(common));
    if (c != 0) {
        return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Makes handles into a storage (the scanner's and the value builders' door to JSONValue).
struct Access {
    static JSONValue make(std::shared_ptr<const Storage> storage, std::uint32_t index) {
        return JSONValue(std::move(storage), index);
    }
};

// The text of well-formed UTF-8 bytes, every character kept. (QString::fromUtf8 drops a leading
// U+FEFF, which would change string values and keys that begin with it.)
QString decodeUTF8(QByteArrayView bytes);

// Sorts `count` members in place by key bytes (keys are unique, so the order is total).
void sortMembers(const Storage& storage, MemberNodes* members, std::uint32_t count);

// Index of the member whose key has exactly these (canonical) bytes, or -1.
std::int64_t findMember(const Storage& storage, const Node& object, QByteArrayView key);

} // namespace orrisweave::json_detail
