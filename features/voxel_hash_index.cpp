#include "features/voxel_hash_index.hpp"

#include <algorithm>
#include <numeric>

namespace vanto::features {

uint32_t VoxelHashIndex::lower_bound(const CellKey& key) const {
    return static_cast<uint32_t>(std::lower_bound(keys_.begin(), keys_.end(), key, cell_before) -
                                 keys_.begin());
}

VoxelHashIndex build_voxel_index(const float* rows, uint32_t n, float inv_s) {
    VoxelHashIndex index;
    std::vector<CellKey>& keys = index.keys_;
    // Number the cells in the order they are first met, then renumber them in key order and lay
    // out their lists by a counting sort, which keeps every list ascending.
    std::vector<uint32_t> cell_of_point(n);
    for (uint32_t i = 0; i < n; ++i) {
        const float* p = rows + 3 * std::size_t{i};
        const auto next = static_cast<uint32_t>(keys.size());
        const CellKey key = cell_of(p[0], p[1], p[2], inv_s);
        const uint32_t c = index.table_.insert(key, next);
        if (c == next) keys.push_back(key);
        cell_of_point[i] = c;
    }

    const auto num_cells = static_cast<uint32_t>(keys.size());
    std::vector<uint32_t> by_key(num_cells);
    std::iota(by_key.begin(), by_key.end(), 0u);
    std::sort(by_key.begin(), by_key.end(),
              [&keys](uint32_t a, uint32_t b) { return cell_before(keys[a], keys[b]); });
    std::vector<uint32_t> renumbered(num_cells);
    std::vector<CellKey> sorted_keys(num_cells);
    for (uint32_t rank = 0; rank < num_cells; ++rank) {
        renumbered[by_key[rank]] = rank;
        sorted_keys[rank] = keys[by_key[rank]];
    }
    keys.swap(sorted_keys);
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
