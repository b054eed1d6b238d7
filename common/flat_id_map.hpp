#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanto {

/// Open-addressing hash map from 32-bit point ids to 32-bit values (linear probing, load at most
/// one half). Meant to be filled once and then read in hot loops: a lookup costs one multiply and
/// usually one cache line, where a node-based map chases a pointer. Ids must be below 2^32 - 1,
/// as every point id is.
class FlatIdMap {
  public:
    static constexpr uint32_t kAbsent = UINT32_MAX;

    /// An empty map with room for `expected` ids before it has to grow.
    explicit FlatIdMap(std::size_t expected = 0) { rebuild(capacity_for(expected)); }

    /// The value stored for `id`, after storing `value` for it when `id` was not in the map.
    uint32_t try_emplace(uint32_t id, uint32_t value) {
        if (2 * (size_ + 1) > slots_.size()) rebuild(2 * slots_.size());
        Slot& slot = slots_[probe(id)];
        if (slot.id == id) return slot.value;
        slot = {id, value};
        ++size_;
        return value;
    }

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

    static std::size_t capacity_for(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        return capacity;
    }

    // The slot that holds `id`, or the empty slot where it would go.
    std::size_t probe(uint32_t id) const {
        std::size_t i = static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[i].id != id && slots_[i].id != kAbsent) i = (i + 1) & mask_;
        return i;
    }

    void rebuild(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
        for (const Slot& slot : old) {
            if (slot.id != kAbsent) slots_[probe(slot.id)] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace vanto
