#pragma once

#include <pybind11/pybind11.h>

#include "brennic/py_labels.hpp"
#include "common/py_points.hpp"

namespace vanto::brennic {

/// (labels, stats): the merged labels of the points of `coords` as a new (N,) int32 array, -1 for
/// a point in no region, and the statistics of the merge; a cancelled merge returns the input
/// labels. `progress` is None or a `_BrennicProgress`, converted only after the arrays and
/// `params` have been checked; the merge runs with the interpreter lock released.
pybind11::tuple merge_planar_regions(const PointArray& coords, const LabelsArgument& labels,
                                     const pybind11::dict& params,
                                     const pybind11::object& progress);

}  // namespace vanto::brennic
