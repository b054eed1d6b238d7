#pragma once

#include <pybind11/pybind11.h>

#include "tamsel/progress_state.hpp"

namespace vanto::tamsel {

/// One dict per chunk of the last prepared run ("chunk", "attempts", "regions", "remaining",
/// "fail_rate", "fail_threshold", "phase"); [] when the table is empty or a worker holds it.
pybind11::list chunk_statuses(ProgressState& progress);

}  // namespace vanto::tamsel
