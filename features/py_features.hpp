#pragma once

#include <pybind11/pybind11.h>

#include "common/py_points.hpp"
#include "features/progress_state.hpp"
#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// Indexes the rows of the (N,3) array `positive_coords` at inverse cell size `inv_s`, with the
/// interpreter lock released while it builds.
VoxelHashIndex compute_voxel_hash_impl(const PointArray& positive_coords, float inv_s);

/// The ids (a new uint32 array) of the rows of `positive_coords` within `radius` (a distance) of
/// `query`, found in `voxel_hash` (none raises a RuntimeError with an empty message), which must
/// have been built from those rows with cells of size `voxel_size`. Empty for a radius or voxel
/// size that is not positive or NaN, or a NaN query.
pybind11::array_t<uint32_t> get_neighbor_inds_radius_impl(float radius, const PointArray& query,
                                                          float voxel_size,
                                                          const VoxelHashIndex* voxel_hash,
                                                          const PointArray& positive_coords);

/// The tuple (eigenvalues, normals) of new (N,3) float32 arrays of pcd_features over the rows of
/// `positive_coords`, computed with the interpreter lock released. A given `progress` is reset to
/// N first; rows of points skipped after a cancel request are left zero.
pybind11::tuple compute_pcd_features_impl(const PointArray& positive_coords,
                                          const VoxelHashIndex& voxel_hash, float radius,
                                          float voxel_size, ProgressState* progress);

}  // namespace vanto::features
