#pragma once

#include <pybind11/pybind11.h>

#include "pellor/settings.hpp"

namespace vanto::pellor {

/// The settings of `params`, each key of kRansacParamsFields read in its order, then clamped; a
/// value that cannot be converted throws the cast error of the first such key.
RansacParams parse_ransac_params(const pybind11::dict& params);

}  // namespace vanto::pellor
