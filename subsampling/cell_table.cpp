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
    : slots_(slot_count(capacity)), mask_(slots_.size() - 1) {}

void CellTable::grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.key.x == kEmpty) continue;
        std::size_t i = CellKeyHash::hash32(s.key) & mask_;
        while (slots_[i].key.x != kEmpty) i = (i + 1) & mask_;
        slots_[i] = s;
    }
}

}  // namespace vanto::subsampling
