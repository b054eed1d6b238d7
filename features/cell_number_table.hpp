#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/cell_key.hpp"

namespace vanto::features {

/// Open-addressing hash map from a cell key to a cell number, hashed by CellKeyHash with linear
/// probing and kept at most half full. One slot holds the whole key, so a lookup touches one
/// cache line in the common case.
class CellTable {
  public:
    static constexpr uint32_t kNoCell = std::numeric_limits<uint32_t>::max();

    /// The cell number stored for `key`, or kNoCell when the key is absent.
    uint32_t find(const CellKey& key) const {
        return slots_.empty() ? kNoCell : slots_[slot_of(key)].cell;
    }

    /// The cell number of `key`, storing `cell` for it first when the key is new.
    uint32_t insert(const CellKey& key, uint32_t cell) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        Slot& slot = slots_[slot_of(key)];
        if (slot.cell == kNoCell) {
            slot = Slot{key, cell};
            ++size_;
        }
        return slot.cell;
    }

    /// Replaces every stored cell number c by `renumbered[c]`.
    void renumber(const std::vector<uint32_t>& renumbered) {
        for (Slot& slot : slots_) {
            if (slot.cell != kNoCell) slot.cell = renumbered[slot.cell];
        }
    }

  private:
    struct alignas(32) Slot {
        CellKey key;
        uint32_t cell = kNoCell;
    };

    /// The slot that holds `key`, or the empty slot where it would go.
    std::size_t slot_of(const CellKey& key) const {
        std::size_t s = CellKeyHash::hash32(key) & mask_;
        while (slots_[s].cell != kNoCell && !(slots_[s].key == key)) s = (s + 1) & mask_;
        return s;
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.cell != kNoCell) slots_[slot_of(slot.key)] = slot;
        }
    }

    std::vector<Slot> slots_;  // power-of-two count
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vanto::features
