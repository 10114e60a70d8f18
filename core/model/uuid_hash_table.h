#pragma once

#include "core/model/uuid_text.h"

#include <QUuid>
#include <cstddef>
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

    // Starts loading the slot where `key` would begin its probe, so that a run of lookups into a
    // table larger than the cache can wait for their memory together rather than one by one.
    void prefetch(const QUuid& key) const {
        __builtin_prefetch(&slots_[uuidHash(key) & (slots_.size() - 1)]);
    }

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

    // The slot that holds `key`, or the empty slot where it belongs. Publishers choose the ids,
    // so the probe start comes from the seeded uuidHash: ids chosen to share a slot cannot be
    // chosen ahead of the process.
    Slot& slotFor(const QUuid& key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = uuidHash(key) & mask;; i = (i + 1) & mask) {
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
    void prefetch(const QUuid& id) const { table_.prefetch(id); }

private:
    struct Nothing {};
    UUIDHashTable<Nothing> table_;
};

} // namespace orrisweave
