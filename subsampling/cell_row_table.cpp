#include "subsampling/cell_table.hpp"

namespace vanto::subsampling {
namespace {

/// The smallest power of two that is at least 2 * capacity (and at least 2).
std::size_t slot_count(std::size_t capacity) {
    std::size_t count = 2;
    while (count < 2 * capacity) count *= 2;
    return count;
}

}  // namespace

CellTable::CellTable(std::size_t capacity)
    : slots_(slot_count(capacity), Slot{0, kAbsent}), mask_(slots_.size() - 1) {
    cells_.reserve(capacity);
}

void CellTable::grow() {
    std::vector<Slot> old(2 * slots_.size(), Slot{0, kAbsent});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.cell == kAbsent) continue;
        std::size_t i = s.hash & mask_;
        while (slots_[i].cell != kAbsent) i = (i + 1) & mask_;
        slots_[i] = s;
    }
}

}  // namespace vanto::subsampling
