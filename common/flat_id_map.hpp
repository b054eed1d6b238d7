#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/open_addressing.hpp"

namespace vanto {

/// Open-addressing hash map from 32-bit point ids to 32-bit values (linear probing, load at most
/// one half). Meant to be filled once and then read in hot loops: a lookup costs one multiply and
/// usually one cache line, where a node-based map chases a pointer. Ids must be below 2^32 - 1,
/// as every point id is.
class FlatIdMap {
  public:
    static constexpr uint32_t kAbsent = UINT32_MAX;

    /// An empty map with room for `expected` ids before it has to grow.
    explicit FlatIdMap(std::size_t expected = 0) { rebuild(SlotRing::count_for(expected, 16)); }

    /// The value stored for `id`, after storing `value` for it when `id` was not in the map.
    uint32_t try_emplace(uint32_t id, uint32_t value) {
        if (ring_.full_with(size_)) rebuild(2 * ring_.count());
        Slot& slot = slots_[probe(id)];
        if (slot.id == id) return slot.value;
        slot = {id, value};
        ++size_;
        return value;
    }

    /// Stores `value` for `id`, replacing what it held.
    void assign(uint32_t id, uint32_t value) {
        if (ring_.full_with(size_)) rebuild(2 * ring_.count());
        Slot& slot = slots_[probe(id)];
        if (slot.id != id) ++size_;
        slot = {id, value};
    }

    /// The number of ids in the map.
    std::size_t size() const { return size_; }

    /// The value stored for `id`; kAbsent when the map does not hold it.
    uint32_t find(uint32_t id) const {
        const Slot& slot = slots_[probe(id)];
        return slot.id == id ? slot.value : kAbsent;
    }

  private:
    struct Slot {
        uint32_t id = kAbsent;
        uint32_t value = kAbsent;
    };

    // The slot that holds `id`, or the empty slot where it would go.
    std::size_t probe(uint32_t id) const {
        return ring_.probe(ring_.fibonacci_slot(id), [&](std::size_t i) {
            return slots_[i].id == id || slots_[i].id == kAbsent;
        });
    }

    void rebuild(std::size_t count) {
        std::vector<Slot> old(count);
        old.swap(slots_);
        ring_ = SlotRing(count);
        for (const Slot& slot : old) {
            if (slot.id != kAbsent) slots_[probe(slot.id)] = slot;
        }
    }

    std::vector<Slot> slots_;
    SlotRing ring_;
    std::size_t size_ = 0;
};

}  // namespace vanto
