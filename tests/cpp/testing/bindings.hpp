#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::testing {

/// A new (N,3) float32 array holding `points`.
pybind11::array_t<float> points_array(const std::vector<Point3f>& points);

// Each registers the test-only functions of one part of the code base.
void bind_common(pybind11::module_& m);
void bind_tamsel(pybind11::module_& m);
void bind_tamsel_estimate(pybind11::module_& m);
void bind_brennic(pybind11::module_& m);
void bind_pellor(pybind11::module_& m);
void bind_features(pybind11::module_& m);

}  // namespace vanto::testing
