#pragma once

#include <cstdint>

#include "common/progress_core.hpp"
#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// Per-point eigen features of the `n` packed rows x, y, z of `rows`: for every point, the
/// scatter matrix sum (p_j - p)(p_j - p)^T over its neighbours p_j within `radius` (a distance:
/// squared distance at most radius x radius rounded to a float; the point itself included), found
/// in `index`, which must have been built from `rows` (or a prefix of them) with cells of size
/// `voxel_size`. Writes row i of `eigenvalues` as its eigenvalues in ascending order and row i of
/// `normals` as the unit eigenvector of the smallest, with the solver's sign. No neighbours (also
/// for a radius or voxel size that is not positive) give (0, 0, 0) and (1, 0, 0).
///
/// Runs on a team of up to `threads` threads, the calling one among them; the results do not
/// depend on its size. With `progress` (none allowed), counts the processed points into `done`
/// and skips, leaving their rows as they were, every point reached after a cancel request.
/// Throws (VoxelHashIndex::check_entry_point) when the row of an indexed point it processes lies
/// outside that point's cell, as it does for an index built from other rows.
void pcd_features(float radius, float voxel_size, const float* rows, uint32_t n,
                  const VoxelHashIndex& index, float* eigenvalues, float* normals,
                  ProgressCore* progress, unsigned threads);

}  // namespace vanto::features
