#pragma once

#include <pybind11/pybind11.h>

#include "common/py_points.hpp"
#include "features/progress_state.hpp"
#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// The tuple (eigenvalues, normals) of new (N,3) float32 arrays of pcd_features over the rows of
/// `positive_coords` within `radius` (a distance), computed with the interpreter lock released.
/// `voxel_hash` None raises a RuntimeError with an empty message before any other check. A given
/// `progress` is reset to N first; rows of points skipped after a cancel request are left zero.
pybind11::tuple compute_pcd_features_impl(float radius, float voxel_size,
                                          const PointArray& positive_coords,
                                          const VoxelHashIndex* voxel_hash,
                                          ProgressState* progress);

}  // namespace vanto::features
