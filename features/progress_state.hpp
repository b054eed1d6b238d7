#pragma once

#include "common/progress_core.hpp"

namespace vanto::features {

/// The progress object of `compute_pcd_features`: the shared counters and cancel flag, nothing
/// more. A type of its own, so that its Python class belongs to this module alone.
struct ProgressState : ProgressCore {};

}  // namespace vanto::features
