#pragma once

#include "common/py_points.hpp"
#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// The index of the rows of the (N,3) array `positive_coords` at inverse cell size `inv_s`
/// (cells per unit length), built with the interpreter lock released; no rows give an index
/// without cells. Throws OutOfMemory for the voxel index when it does not fit.
VoxelHashIndex compute_voxel_hash_impl(const PointArray& positive_coords, float inv_s);

}  // namespace vanto::features
