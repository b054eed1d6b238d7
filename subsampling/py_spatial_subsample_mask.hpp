#pragma once

#include <pybind11/numpy.h>

#include "common/py_points.hpp"

namespace vanto::subsampling {

/// The keep mask (a new bool array, one per row) of the greedy thinning of `coords`, in point
/// order, to `min_distance` (a length), computed with the interpreter lock released. A
/// `min_distance` that is not above 0 throws, also when there are no rows.
pybind11::array_t<bool> spatial_subsample_mask_impl(const PointArray& coords, float min_distance);

}  // namespace vanto::subsampling
