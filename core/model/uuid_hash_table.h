#pragma once

#include <QHashFunctions>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace orrisweave {

// A hash table keyed by QUuid with open addressing in one flat array: the identity tables over a
// whole snapshot (up to 100,000 placement ids) without one allocation per entry. Entries are
// only ever added. A single-threaded object; copies are independent.
template <typename Value> class UUIDHashTable {
public:
    // Room for `expected` entries before the table grows.
    explicit UUIDHashTable(std::size_t expected = 0) { rebuild(capacityFor(expected)); }

    // Adds the entry when the key is absent. Returns the entry's value (the one already there
    // when the key was present) and whether it was added.
    std::pair<Value*, bool> tryEmplace(const QUuid& key, Value value) {
        if ((size_ + 1) * 2 > slots_.size()) {
            rebuild(slots_.size() * 2);
        }
        Slot& slot = slotFor(key);
        if (slot.used) {
            return {&slot.value, false};
        }
        slot = Slot{key, std::move(value), true};
        ++size_;
        return {&slot.value, true};
    }

    const Value* find(const QUuid& key) const {
        const Slot& slot = const_cast<UUIDHashTable*>(this)->slotFor(key);
        return slot.used ? &slot.value : nullptr;
    }
    bool contains(const QUuid& key) const { return find(key) != nullptr; }
    std::size_t size() const { return size_; }

private:
    struct Slot {
        QUuid key;
        Value value{};
        bool used = false;
    };

    static std::size_t capacityFor(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) {
            capacity *= 2;
        }
        return capacity;
    }

    // Publishers choose the ids, and ids chosen to share a hash would make every probe walk the
    // whole table, so the hash is keyed with the process's random hash seed. It is a 128-bit
    // multiply-and-fold of the two halves (as wyhash mixes 16 bytes): several times faster than
    // uuidHash's qHashBits, which matters at 100,000 placements.
    static std::size_t hashOf(const QUuid& key) {
        static_assert(sizeof(QUuid) == 16);
        static const Keys keys = Keys::make();
        std::uint64_t halves[2];
        std::memcpy(halves, &key, sizeof halves);
        const std::uint64_t mixed = fold(halves[0] ^ keys.first, halves[1] ^ keys.second);
        return static_cast<std::size_t>(fold(mixed ^ 0x8EBC6AF09C88C6E3ull, keys.third));
    }

    struct Keys {
        std::uint64_t first, second, third;
        static Keys make() {
            std::uint64_t state = static_cast<std::uint64_t>(QHashSeed::globalSeed());
            return Keys{splitMix(state), splitMix(state), splitMix(state) | 1};
        }
    };

    static std::uint64_t splitMix(std::uint64_t& state) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
        __extension__ using Wide = unsigned __int128; // GCC and Clang on 64-bit targets
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }

    // The slot that holds `key`, or the empty slot where it belongs.
    Slot& slotFor(const QUuid& key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.used || slot.key == key) {
                return slot;
            }
        }
    }

    void rebuild(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
        for (Slot& slot : old) {
            if (slot.used) {
                slotFor(slot.key) = std::move(slot);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// A set of UUIDs on the same table.
class UUIDHashSet {
public:
    explicit UUIDHashSet(std::size_t expected = 0) : table_(expected) {}
    // Whether the id was added (false when it was already there).
    bool insert(const QUuid& id) { return table_.tryEmplace(id, {}).second; }
    bool contains(const QUuid& id) const { return table_.contains(id); }
    std::size_t size() const { return table_.size(); }

private:
    struct Nothing {};
    UUIDHashTable<Nothing> table_;
};

} // namespace orrisweave
