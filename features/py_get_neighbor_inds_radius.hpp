#pragma once

#include <pybind11/numpy.h>

#include <cstdint>

#include "common/py_points.hpp"
#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// The ids (a new uint32 array) of the rows of `positive_coords` within `radius` (a distance) of
/// `query`, found in `voxel_hash` (none raises a RuntimeError with an empty message), which must
/// have been built from those rows with cells of size `voxel_size`. Empty for a radius or voxel
/// size that is not positive or NaN, or a NaN query.
pybind11::array_t<uint32_t> get_neighbor_inds_radius_impl(float radius, const PointArray& query,
                                                          float voxel_size,
                                                          const VoxelHashIndex* voxel_hash,
                                                          const PointArray& positive_coords);

}  // namespace vanto::features
