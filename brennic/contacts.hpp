#pragma once

#include <cstdint>
#include <vector>

#include "brennic/contact_map.hpp"
#include "common/point_cloud.hpp"
#include "common/progress_core.hpp"

namespace vanto::brennic {

/// The key of the pair of regions `a` and `b` in a ContactMap, whichever comes first.
inline uint64_t contact_key(int32_t a, int32_t b) {
    const auto lo = static_cast<uint32_t>(a < b ? a : b);
    const auto hi = static_cast<uint32_t>(a < b ? b : a);
    return uint64_t{lo} << 32 | hi;
}
inline int32_t smaller_region(uint64_t key) { return static_cast<int32_t>(key >> 32); }
inline int32_t larger_region(uint64_t key) { return static_cast<int32_t>(key & 0xffffffffu); }

/// Fills `contacts` with, for every pair of regions, the number of ordered pairs of points
/// (i, j) of the two regions whose squared distance is strictly below `radius_sq` (each close
/// pair counts twice, once from either point). Points of region -1 and points with a non-finite
/// coordinate touch nothing. When `progress` is given its cancel flag is polled before the
/// points 0, 10000, 20000, ... of the pass; returns false, with `contacts` incomplete, when a
/// cancel was seen.
bool count_contacts(const PointCloud& cloud, const std::vector<int32_t>& region_of_point,
                    float radius_sq, const ProgressCore* progress, ContactMap& contacts);

}  // namespace vanto::brennic
