#include "features/voxel_hash_index.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <vector>

namespace vanto::features {

uint32_t VoxelHashIndex::lower_bound(const CellKey& key) const {
    return static_cast<uint32_t>(std::lower_bound(keys_.begin(), keys_.end(), key, cell_before) -
                                 keys_.begin());
}

bool VoxelHashIndex::has_voxel_size(float voxel_size) const {
    if (std::isinf(voxel_size)) return inv_s_ == 0.f;  // one cell holds every finite point
    const double product = static_cast<double>(voxel_size) * static_cast<double>(inv_s_);
    return std::fabs(product - 1.0) <= 4.0 * FLT_EPSILON;
}

VoxelHashIndex build_voxel_index(const float* rows, uint32_t n, float inv_s) {
    VoxelHashIndex index;
    index.inv_s_ = inv_s;
    std::vector<CellKey>& keys = index.keys_;
    // Number the cells in the order they are first met, then renumber them in key order and lay
    // out their lists by a counting sort, which keeps every list ascending.
    std::vector<uint32_t> cell_of_point(n);
    for (uint32_t i = 0; i < n; ++i) {
        const float* p = rows + 3 * std::size_t{i};
        const CellKey key = cell_of(p[0], p[1], p[2], inv_s);
        const auto next = static_cast<uint32_t>(keys.size());
        const uint32_t c = index.table_.insert(key, next);
        if (c == next) keys.push_back(key);
        cell_of_point[i] = c;
    }

    struct NumberedKey {
        CellKey key;
        uint32_t cell;
    };
    const auto num_cells = static_cast<uint32_t>(keys.size());
    std::vector<NumberedKey> by_key(num_cells);
    for (uint32_t c = 0; c < num_cells; ++c) by_key[c] = {keys[c], c};
    std::sort(by_key.begin(), by_key.end(),
              [](const NumberedKey& a, const NumberedKey& b) { return cell_before(a.key, b.key); });
    std::vector<uint32_t> renumbered(num_cells);
    for (uint32_t rank = 0; rank < num_cells; ++rank) {
        renumbered[by_key[rank].cell] = rank;
        keys[rank] = by_key[rank].key;
    }
    index.table_.renumber(renumbered);

    std::vector<uint32_t>& offsets = index.offsets_;
    offsets.assign(std::size_t{num_cells} + 1, 0u);
    for (uint32_t& c : cell_of_point) {
        c = renumbered[c];
        ++offsets[c + 1];
    }
    std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
    std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
    index.ids_.resize(n);
    for (uint32_t i = 0; i < n; ++i) index.ids_[cursor[cell_of_point[i]]++] = i;
    return index;
}

}  // namespace vanto::features
