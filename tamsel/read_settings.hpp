#pragma once

#include <pybind11/pybind11.h>

#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// The region-growing keys of `params`, read in their fixed order, then clamped.
GrowParams parse_grow_params(const pybind11::dict& params);

/// All settings of a segmentation call, read in the order params, chunking, merge, switches; the
/// first value that cannot be converted ends the reading with the cast error.
SegmentationSettings parse_segmentation_settings(const pybind11::dict& params,
                                                 const pybind11::dict& chunking,
                                                 const pybind11::dict& merge);

}  // namespace vanto::tamsel
