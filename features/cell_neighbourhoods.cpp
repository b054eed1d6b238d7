#include "features/cell_neighbourhoods.hpp"

#include <numeric>

#include "common/forked_child.hpp"

namespace vanto::features {
namespace {

/// Calls f(n) for every cell n of `index` within one step of cell `c` on each axis (`c` itself
/// included), in lexicographic order.
template <typename F>
void for_each_neighbour(const VoxelHashIndex& index, uint32_t c, const F& f) {
    const CellKey& k = index.key(c);
    for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
            for (int64_t dz = -1; dz <= 1; ++dz) {
                const uint32_t n = index.find({k.x + dx, k.y + dy, k.z + dz});
                if (n != CellNumberTable::kNoCell) f(n);
            }
        }
    }
}

}  // namespace

CellNeighbourhoods::CellNeighbourhoods(const VoxelHashIndex& index)
    : offsets_(index.num_cells() + 1, 0u) {
    const auto cells = static_cast<int64_t>(index.num_cells());
#pragma omp parallel for schedule(static) if (!in_forked_child())
    for (int64_t c = 0; c < cells; ++c) {
        uint32_t count = 0;
        for_each_neighbour(index, static_cast<uint32_t>(c), [&count](uint32_t) { ++count; });
        offsets_[c + 1] = count;
    }
    std::partial_sum(offsets_.begin(), offsets_.end(), offsets_.begin());
    cells_.resize(offsets_.back());
#pragma omp parallel for schedule(static) if (!in_forked_child())
    for (int64_t c = 0; c < cells; ++c) {
        uint32_t* out = cells_.data() + offsets_[c];
        for_each_neighbour(index, static_cast<uint32_t>(c), [&out](uint32_t n) { *out++ = n; });
    }
}

}  // namespace vanto::features
