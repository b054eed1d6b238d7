#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "common/py_points.hpp"
#include "pellor/progress_state.hpp"

namespace vanto::pellor {

/// Extracts the planes of `coords` with computed ("compute") or given ("use_provided",
/// "use_existing") normals and returns (labels, stats): int32 labels, -1 for a point in no
/// plane, and the statistics with one dict per plane. `progress` (may be null) is reset to the
/// point count once `coords` and `params` are read, and may be polled or cancelled meanwhile.
pybind11::tuple segment_planes_impl(const PointArray& coords, const pybind11::object& normals,
                                    const std::string& normal_mode, const pybind11::dict& params,
                                    ProgressState* progress);

}  // namespace vanto::pellor
