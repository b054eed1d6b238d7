#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// The index behind a `voxel_hash` argument; None (a null pointer) throws a runtime error with an
/// empty message.
const VoxelHashIndex& voxel_hash_argument(const VoxelHashIndex* voxel_hash);

/// The row count of the `positive_coords` array described by `info`, after the checks of its
/// shape ((N,3), N = 0 allowed) and of N against the 32-bit point ids.
uint32_t positive_coords_rows(const pybind11::buffer_info& info);

/// Throws unless `index` holds as many points as `positive_coords` has rows (`rows`): the queries
/// read the rows of the indexed points, and a row the index lacks would be no query's neighbour.
/// An index without cells fits any rows, as a query of it finds nothing.
void check_index_fits(const VoxelHashIndex& index, uint32_t rows);

/// Throws when `voxel_size` (a length) is positive but not the cell size of `index`, which holds
/// cells: a query with other cells would silently miss neighbours. A voxel size that is not
/// positive (or NaN), or an index without cells, passes, as such a query finds nothing.
void check_voxel_size(const VoxelHashIndex& index, float voxel_size);

/// A new zero-filled C-ordered (n,3) float32 array.
pybind11::array_t<float> zero_rows(uint32_t n);

}  // namespace vanto::features
