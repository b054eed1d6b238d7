#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/cell_key.hpp"
#include "common/open_addressing.hpp"

namespace vanto::features {

/// Open-addressing hash map from a cell key to a cell number, hashed by CellKeyHash with linear
/// probing and kept at most half full. One slot holds the whole key, so a lookup touches one
/// cache line in the common case.
class CellNumberTable {
  public:
    static constexpr uint32_t kNoCell = std::numeric_limits<uint32_t>::max();

    /// The cell number stored for `key`, or kNoCell when the key is absent.
    uint32_t find(const CellKey& key) const {
        return slots_.empty() ? kNoCell : slots_[slot_of(key)].cell;
    }

    /// The cell number of `key`, storing `cell` for it first when the key is new.
    uint32_t insert(const CellKey& key, uint32_t cell) {
        if (ring_.full_with(size_)) grow();
        Slot& slot = slots_[slot_of(key)];
        if (slot.cell == kNoCell) {
            slot = Slot{key, cell};
            ++size_;
        }
        return slot.cell;
    }

    /// Empties the table and makes room for the `count` keys that insert_new_concurrently will
    /// then store, counting them stored already.
    void reserve_for_new(std::size_t count) {
        slots_.assign(SlotRing::count_for(count, 16), Slot{});
        ring_ = SlotRing(slots_.size());
        size_ = count;
    }

    /// Stores `cell` for `key`, which must be absent, while other threads may do the same for
    /// other keys: the threads claim empty slots by an atomic exchange of the cell number, and the
    /// keys are read only once all of them are done. The table must have been made ready by
    /// reserve_for_new.
    void insert_new_concurrently(const CellKey& key, uint32_t cell) {
        const std::size_t s =
            ring_.probe(ring_.masked_slot(CellKeyHash::hash32(key)), [&](std::size_t t) {
                uint32_t empty = kNoCell;
                return __atomic_compare_exchange_n(&slots_[t].cell, &empty, cell, false,
                                                   __ATOMIC_RELAXED, __ATOMIC_RELAXED);
            });
        slots_[s].key = key;
    }

  private:
    struct alignas(32) Slot {
        CellKey key;
        uint32_t cell = kNoCell;
    };

    /// The slot that holds `key`, or the empty slot where it would go.
    std::size_t slot_of(const CellKey& key) const {
        return ring_.probe(ring_.masked_slot(CellKeyHash::hash32(key)), [&](std::size_t s) {
            return slots_[s].cell == kNoCell || slots_[s].key == key;
        });
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
        old.swap(slots_);
        ring_ = SlotRing(slots_.size());
        for (const Slot& slot : old) {
            if (slot.cell != kNoCell) slots_[slot_of(slot.key)] = slot;
        }
    }

    std::vector<Slot> slots_;
    SlotRing ring_;
    std::size_t size_ = 0;
};

}  // namespace vanto::features
