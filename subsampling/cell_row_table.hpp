#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cell_key.hpp"
#include "common/open_addressing.hpp"

namespace vanto::subsampling {

/// Rows first to last - 1 of a grid.
struct RowRange {
    uint32_t first = 0;
    uint32_t last = 0;
};

/// Hash map from a `CellKey` (hashed by `CellKeyHash`) to the rows of the cell's points. The
/// cells are numbered 0, 1, ... as they are added and kept in one array; an open-addressing index
/// of 8-byte slots (hash and cell number) with linear probing, kept at most half full and doubled
/// when it would be more, finds them: a lookup of an absent key is mostly settled by the index
/// alone, and growing re-enters the stored hashes without touching the cells. Callers pass the
/// key's hash along, so that they can fetch slots ahead of use.
class CellRowTable {
  public:
    static constexpr uint32_t kAbsent = UINT32_MAX;

    /// An empty table with room for `capacity` cells before its index has to grow.
    explicit CellRowTable(std::size_t capacity = 0);

    /// Starts loading the slot where a key of hash `hash` is looked for first.
    void prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[ring_.masked_slot(hash)]); }

    /// The number of cell `key` of hash `hash`; an absent key is added with an empty range.
    uint32_t insert(const CellKey& key, uint32_t hash) {
        std::size_t i = slot_of(key, hash);
        if (slots_[i].cell != kAbsent) return slots_[i].cell;
        if (ring_.full_with(cells_.size())) {
            grow();
            i = slot_of(key, hash);
        }
        const auto cell = static_cast<uint32_t>(cells_.size());
        slots_[i] = Slot{hash, cell};
        cells_.push_back(Cell{key, RowRange{}});
        return cell;
    }

    /// The number of cell `key` of hash `hash`, or kAbsent.
    uint32_t find(const CellKey& key, uint32_t hash) const {
        return slots_[slot_of(key, hash)].cell;
    }

    /// The rows of cell number `cell`.
    RowRange& rows(uint32_t cell) { return cells_[cell].rows; }

    /// The number of cells.
    std::size_t size() const { return cells_.size(); }

  private:
    struct Slot {
        uint32_t hash;
        uint32_t cell;  // kAbsent marks an empty slot
    };

    struct alignas(32) Cell {  // two to a cache line
        CellKey key;
        RowRange rows;
    };

    /// The slot that holds `key`, or the empty slot where it belongs.
    std::size_t slot_of(const CellKey& key, uint32_t hash) const {
        return ring_.probe(ring_.masked_slot(hash), [&](std::size_t i) {
            return slots_[i].cell == kAbsent ||
                   (slots_[i].hash == hash && cells_[slots_[i].cell].key == key);
        });
    }

    /// Doubles the index and re-enters every cell by its stored hash.
    void grow();

    std::vector<Slot> slots_;
    SlotRing ring_;
    std::vector<Cell> cells_;
};

}  // namespace vanto::subsampling
