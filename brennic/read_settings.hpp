#pragma once

#include <pybind11/pybind11.h>

#include "brennic/settings.hpp"

namespace vanto::brennic {

/// The settings of `params`, each key of kMergeParamsFields read in its order, then clamped; the
/// first value that cannot be converted ends the reading with the cast error.
MergeParams parse_merge_params(const pybind11::dict& params);

}  // namespace vanto::brennic
