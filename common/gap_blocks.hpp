#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/cell_key.hpp"
#include "common/ordered_bits.hpp"
#include "common/points.hpp"
#include "common/radix_sort.hpp"

namespace vanto {

/// The points 0 .. n - 1 with finite coordinates (`point(k)` gives point k as a Point3f) cut
/// into blocks at wide gaps: on each axis a with `cut[a]`, their coordinates, sorted, are cut
/// into runs wherever two neighbours differ by a gap (in long double) for which `wide(gap)`
/// holds, and a block holds the points that share their run on every axis. Points of different
/// blocks are thus a wide gap apart on some axis. Returns the blocks in the order of their first
/// points, each in ascending order; none when no gap is wide, so that the caller keeps the set
/// whole. A point with a coordinate that is not finite is in no block.
template <typename PointAt, typename Wide>
std::vector<std::vector<uint32_t>> blocks_between_gaps(std::size_t n, const PointAt& point,
                                                       const std::array<bool, 3>& cut,
                                                       const Wide& wide) {
    // The lowest coordinate of each run but the first, in ascending order, per axis.
    std::array<std::vector<float>, 3> starts;
    bool any = false;
    for (int a = 0; a < 3; ++a) {
        if (!cut[a]) continue;
        std::vector<float> c;
        c.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            const Point3f p = point(k);
            if (is_finite(p)) c.push_back(a == 0 ? p.x : a == 1 ? p.y : p.z);
        }
        radix_sort(c, 0, 32, ordered_bits);
        for (std::size_t i = 1; i < c.size(); ++i) {
            if (wide(static_cast<long double>(c[i]) - c[i - 1])) starts[a].push_back(c[i]);
        }
        any = any || !starts[a].empty();
    }
    std::vector<std::vector<uint32_t>> blocks;
    if (!any) return blocks;
    const auto run_of = [&](int a, float c) -> int64_t {
        return std::upper_bound(starts[a].begin(), starts[a].end(), c) - starts[a].begin();
    };
    std::unordered_map<CellKey, uint32_t, CellKeyHash> block_index;
    // Points mostly follow one another in one block: its key is looked up once for each such run.
    CellKey last_key;
    uint32_t last_block = UINT32_MAX;
    for (std::size_t k = 0; k < n; ++k) {
        const Point3f p = point(k);
        if (!is_finite(p)) continue;
        const CellKey key{run_of(0, p.x), run_of(1, p.y), run_of(2, p.z)};
        if (last_block == UINT32_MAX || !(key == last_key)) {
            const auto [it, added] =
                block_index.try_emplace(key, static_cast<uint32_t>(blocks.size()));
            if (added) blocks.emplace_back();
            last_key = key;
            last_block = it->second;
        }
        blocks[last_block].push_back(static_cast<uint32_t>(k));
    }
    return blocks;
}

}  // namespace vanto
