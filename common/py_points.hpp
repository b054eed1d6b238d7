#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

#include "common/point_cloud.hpp"

namespace vanto {

/// A point array as the bindings receive it: numpy's C-contiguous float32 conversion of the
/// argument (a copy unless it already was such an array).
using PointArray = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;

/// Throws a runtime error "<name> must be a (N,3) float array" unless `info` describes an array
/// of exactly two dimensions whose second is 3 (N = 0 passes).
void check_points_array(const pybind11::buffer_info& info, const char* name);

/// Throws a runtime error when an array of `rows` rows holds more points than the 32-bit ids
/// and labels of the system can number.
void check_point_count(std::size_t rows, const char* name);

/// Checks `coords` and copies its rows into `cloud.points`.
void load_points(const PointArray& coords, PointCloud& cloud);

/// Checks `normals` (under the name "normals") and copies its rows into `cloud.normals`.
void load_normals(const PointArray& normals, PointCloud& cloud);

/// Decides between computed and provided normals. Returns true for "compute" (`normals` is then
/// ignored). For "use_provided" or its alias "use_existing", writes `provided_log_line` (when
/// given), converts and checks `normals` against `coords_rows` and loads them into `cloud`, and
/// returns false. Any other mode throws.
bool resolve_normal_mode(const std::string& normal_mode, const pybind11::object& normals,
                         std::size_t coords_rows, PointCloud& cloud,
                         const char* provided_log_line = nullptr);

}  // namespace vanto
