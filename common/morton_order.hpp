#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/coincident_groups.hpp"
#include "common/points.hpp"

namespace vanto {

/// Points per block of the passes over a cloud that run on a team.
constexpr std::size_t kPointBlock = std::size_t{1} << 16;

/// The finite points of `points` in Morton order on a 1024^3 grid over their bounding box: one
/// key code << 32 | id per finite point, sorted by cell code and then by id, on up to `threads`
/// threads. No finite point gives no key.
std::vector<uint64_t> morton_order(const std::vector<Point3f>& points, unsigned threads);

/// The points in the order of `keys` (sorted[m] is the point of keys[m]) grouped by position:
/// coincident points share their cell, so each is looked for within its cell's run, on up to
/// `threads` threads. No two points that coincide group nothing.
CoincidentGroups group_coincident_in_morton_order(const std::vector<uint64_t>& keys,
                                                  const std::vector<Point3f>& sorted,
                                                  unsigned threads);

}  // namespace vanto
