#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanto::subsampling {

/// Greedy minimum-distance thinning of the `n` packed xyz rows of `coords`, in point order: a
/// point that no earlier kept point struck out is kept and strikes out every later point within
/// `min_distance` of it (squared distance in double precision at most min_distance^2 rounded to
/// float). Returns one flag per point, 1 for kept. A point with a coordinate that is not finite
/// is kept and strikes out nothing; an infinite `min_distance` keeps the first finite point and
/// strikes out the other finite ones. Where the cloud's cells would reach beyond the range of a
/// cell coordinate on an axis, the points are thinned in blocks between the gaps of more than
/// 2^61 / n cells on those axes, each block shifted by its own minimum, so that a far row (a
/// "no data" row) is kept and the other points are thinned as without it. Throws a runtime
/// error when min_distance is not > 0 (also for n = 0) or its float reciprocal is infinite.
/// `n` must be below 2^32.
std::vector<uint8_t> subsample_keep_flags(const float* coords, std::size_t n, float min_distance);

}  // namespace vanto::subsampling
