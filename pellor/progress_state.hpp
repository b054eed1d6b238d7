#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/progress_core.hpp"

namespace vanto::pellor {

/// One progress report of the plane search: what it tells its progress callback.
struct PellorRuntime {
    std::string stage;
    uint32_t planes_found = 0;
    uint32_t active_points_remaining = 0;
    uint32_t current_best_support = 0;
    uint32_t done = 0;  // points assigned to planes so far
    bool finished = false;
};

/// Where the plane search sends its reports; the answer is false when the search must stop.
using RansacProgressCallback = std::function<bool(const PellorRuntime&)>;

/// The progress object of `segment_planes`: the shared counters plus the stage text and the plane
/// counters of the last report, guarded by a mutex.
class ProgressState : public ProgressCore {
  public:
    /// The core reset, then stage "Idle", no planes, no best support and `new_total` points left.
    void reset(int64_t new_total);

    /// Copies the stage text and the three counters of `runtime` in under the mutex.
    void store_report(const PellorRuntime& runtime);

    /// The values of the last report (or of the reset), each read under the mutex on its own.
    std::string stage();
    int64_t planes_found();
    int64_t active_points_remaining();
    int64_t current_best_support();

  private:
    std::mutex mutex_;
    std::string stage_ = "Idle";
    int64_t planes_found_ = 0;
    int64_t active_points_remaining_ = 0;
    int64_t current_best_support_ = 0;
};

/// Publishes `runtime` into `progress` (none allowed: nothing is written) and returns whether the
/// search may go on: false exactly when a progress object is given and a cancel is requested.
bool publish_ransac_progress(ProgressState* progress, const PellorRuntime& runtime);

}  // namespace vanto::pellor
