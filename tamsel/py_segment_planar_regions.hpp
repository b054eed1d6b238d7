#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "common/py_points.hpp"
#include "tamsel/progress_state.hpp"

namespace vanto::tamsel {

/// Segments `coords` into planar regions: returns (labels, stats), labels an int32 array of
/// shape (N,) with -1 for points in no region. Reads the settings dictionaries and the normals
/// with the interpreter lock held and does the work with it released.
pybind11::tuple segment_planar_regions_impl(const PointArray& coords,
                                            const pybind11::object& normals,
                                            const std::string& normal_mode,
                                            const pybind11::dict& params,
                                            const pybind11::dict& chunking,
                                            const pybind11::dict& merge, ProgressState* progress);

}  // namespace vanto::tamsel
