/*
 * Sizes the slot index of CellRowTable and doubles it; each slot keeps its key's hash, so growing
 * never reads the cells array.
 */
#include "subsampling/cell_row_table.hpp"

namespace vanto::subsampling {

CellRowTable::CellRowTable(std::size_t capacity)
    : slots_(SlotRing::count_for(capacity, 2), Slot{0, kAbsent}), ring_(slots_.size()) {
    cells_.reserve(capacity);
}

void CellRowTable::grow() {
    // The doubled empty array is swapped into slots_, so `old` keeps the previous slots for
    // re-entry.
    std::vector<Slot> old(2 * slots_.size(), Slot{0, kAbsent});
    old.swap(slots_);
    ring_ = SlotRing(slots_.size());
    for (const Slot& s : old) {
        if (s.cell == kAbsent) continue;
        slots_[ring_.probe(ring_.masked_slot(s.hash),
                           [&](std::size_t i) { return slots_[i].cell == kAbsent; })] = s;
    }
}

}  // namespace vanto::subsampling
