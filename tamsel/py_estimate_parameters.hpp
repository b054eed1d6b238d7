#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/py_points.hpp"

namespace vanto::tamsel {

/// Proposes (epsilon, tau, alpha_deg, info) from a sample of the finite rows of `coords`, on all
/// cores with the interpreter lock kept throughout. A cloud without a finite row gives
/// ParameterEstimate{} and an info without "seed".
pybind11::tuple estimate_parameters_impl(const PointArray& coords, uint32_t sample_size,
                                         uint32_t seed);

}  // namespace vanto::tamsel
