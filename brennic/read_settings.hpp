#pragma once

#include <pybind11/pybind11.h>

#include "brennic/settings.hpp"

namespace vanto::brennic {

/// The settings of `params`, each key read in the order of the fields of MergeParams and clamped
/// at once; the first value that cannot be converted ends the reading with the cast error.
MergeParams parse_merge_params(const pybind11::dict& params);

}  // namespace vanto::brennic
