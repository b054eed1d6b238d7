#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bounding_box.hpp"

namespace vanto::subsampling {

/// Greedy minimum-distance thinning of the `n` packed xyz rows of `coords` (n at least 1, below
/// 2^32), in point order, on a grid of the rows shifted by `range.lo`, where `range` holds the
/// finite values of each axis and `inv` is 1 / `min_distance` rounded to float: a point that no
/// earlier kept point struck out is kept and strikes out every later point within
/// `min_distance` of it (squared distance in double precision at most min_distance^2 rounded to
/// float). Returns one flag per point, 1 for kept. A point with a coordinate that is not finite
/// is kept and strikes out nothing. Cell coordinates beyond the saturation limit of
/// cell_coordinate share cells, so the caller keeps each axis's cells within it.
std::vector<uint8_t> greedy_keep_flags(const float* coords, std::size_t n, const BoundingBox& range,
                                       float min_distance, float inv);

}  // namespace vanto::subsampling
