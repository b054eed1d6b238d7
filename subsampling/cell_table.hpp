#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "common/cell_key.hpp"

namespace vanto::subsampling {

/// Rows first to last - 1 of a grid.
struct RowRange {
    uint32_t first = 0;
    uint32_t last = 0;
};

/// Hash map from a `CellKey` (hashed by `CellKeyHash`) to the rows of the cell's points. Open
/// addressing with linear probing over a power-of-two array of slots that is kept at most half
/// full and doubles when it would be more; a slot holds the key and its rows, so a lookup that
/// meets its key first touches one cache line. Callers pass the key's hash along, so that they
/// can fetch slots ahead of use.
class CellTable {
public:
    /// An empty table with room for `capacity` cells before it has to grow.
    explicit CellTable(std::size_t capacity = 0);

    /// Starts loading the slot where a key of hash `hash` is looked for first.
    void prefetch(uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

    /// The rows of cell `key` of hash `hash`, and whether the key was absent and has been added
    /// with an empty range. The reference holds until the next insertion.
    std::pair<RowRange&, bool> insert(const CellKey& key, uint32_t hash) {
        std::size_t i = slot_of(key, hash);
        const bool added = slots_[i].key.x == kEmpty;
        if (added) {
            if (2 * (size_ + 1) > slots_.size()) {
                grow();
                i = slot_of(key, hash);
            }
            slots_[i].key = key;
            ++size_;
        }
        return {slots_[i].rows, added};
    }

    /// The rows of cell `key` of hash `hash`, or null when the key is absent. The pointer holds
    /// until the next insertion.
    RowRange* find(const CellKey& key, uint32_t hash) {
        Slot& slot = slots_[slot_of(key, hash)];
        return slot.key.x == kEmpty ? nullptr : &slot.rows;
    }

    /// Calls f(rows) for the rows of every cell, in no particular order.
    template <typename F>
    void for_each(F&& f) {
        for (Slot& s : slots_) {
            if (s.key.x != kEmpty) f(s.rows);
        }
    }

    /// The number of cells.
    std::size_t size() const { return size_; }

private:
    /// The first coordinate of an empty slot's key: cell_coordinate never gives it.
    static constexpr int64_t kEmpty = std::numeric_limits<int64_t>::min();

    struct alignas(32) Slot {  // two to a cache line
        CellKey key{kEmpty, 0, 0};
        RowRange rows;
    };

    /// The slot that holds `key`, or the empty slot where it belongs.
    std::size_t slot_of(const CellKey& key, uint32_t hash) const {
        std::size_t i = hash & mask_;
        while (slots_[i].key.x != kEmpty && !(slots_[i].key == key)) i = (i + 1) & mask_;
        return i;
    }

    /// Doubles the slot array and re-enters every cell.
    void grow();

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vanto::subsampling
