#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "common/cell_key.hpp"
#include "common/open_addressing.hpp"
#include "common/thread_team.hpp"

namespace vanto::features {

/// Open-addressing hash map from a cell key to a cell number, hashed by CellKeyHash with linear
/// probing and kept at most half full. One slot holds the whole key, so a lookup touches one
/// cache line in the common case.
class CellNumberTable {
  public:
    static constexpr uint32_t kNoCell = std::numeric_limits<uint32_t>::max();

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

/// Open-addressing hash map from a cell key to a cell number, for cells whose keys lie in an
/// array kept elsewhere (the cell numbered c has key keys[c]): a slot holds the number alone,
/// so the table takes an eighth of the memory of CellNumberTable, and a lookup compares against
/// the key it reads from the array. Hashed by CellKeyHash with linear probing, at most half full.
class CellNumberIndex {
  public:
    static constexpr uint32_t kNoCell = CellNumberTable::kNoCell;

    /// The number of the cell with `key` among `keys`, or kNoCell when the key is absent.
    uint32_t find(const CellKey& key, const CellKey* keys) const {
        if (!slots_) return kNoCell;
        return slots_[ring_.probe(ring_.masked_slot(CellKeyHash::hash32(key)), [&](std::size_t s) {
            return slots_[s] == kNoCell || keys[slots_[s]] == key;
        })];
    }

    /// Empty slots for `count` cells, which insert_new_concurrently will then store; cleared by
    /// a team of up to `threads` threads, so that its members first touch the memory.
    void reserve_for_new(std::size_t count, unsigned threads) {
        ring_ = SlotRing(SlotRing::count_for(count, 16));
        slots_.reset(new uint32_t[ring_.count()]);
        constexpr std::size_t kClearBlock = std::size_t{1} << 16;
        for_each_block(ring_.count(), kClearBlock, threads,
                       [this](unsigned, std::size_t begin, std::size_t end) {
                           std::fill(slots_.get() + begin, slots_.get() + end, kNoCell);
                       });
    }

    /// Stores `cell` for `key`, which must be absent, while other threads may do the same for
    /// other keys: the threads claim empty slots by an atomic exchange of the cell number. The
    /// table must have been made ready by reserve_for_new.
    void insert_new_concurrently(const CellKey& key, uint32_t cell) {
        ring_.probe(ring_.masked_slot(CellKeyHash::hash32(key)), [&](std::size_t t) {
            uint32_t empty = kNoCell;
            return __atomic_compare_exchange_n(&slots_[t], &empty, cell, false, __ATOMIC_RELAXED,
                                               __ATOMIC_RELAXED);
        });
    }

  private:
    std::unique_ptr<uint32_t[]> slots_;
    SlotRing ring_;
};

}  // namespace vanto::features
