#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "brennic/settings.hpp"

namespace vanto::brennic {

/// Throws "labels must be a (N,) or (N,1) int array" unless `info` has one dimension, or two
/// with one column, and then "labels length must match coords row count" unless it has
/// `coords_rows` rows.
void check_labels_array(const pybind11::buffer_info& info, std::size_t coords_rows);

/// The six merge keys of `params`, each read and then clamped in their fixed order; the first
/// value that cannot be converted ends the reading with the cast error.
MergeParams parse_merge_params(const pybind11::dict& params);

}  // namespace vanto::brennic
