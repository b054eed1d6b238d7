#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/progress_core.hpp"

namespace vanto::brennic {

/// The progress object of `merge_planar_regions`: the shared counters plus the text of the stage
/// the merge last reached, guarded by the object's own mutex.
class BrennicProgressState : public ProgressCore {
  public:
    /// The core reset, then the stage text "Idle".
    void reset(int64_t new_total);

    /// A copy of the stage text; "Idle" for a new or reset object.
    std::string stage();

    /// Stores `k` into `done`, then replaces the stage text; `total` and the cancel flag stay.
    void advance_stage(const char* text, int64_t k);

  private:
    std::mutex mutex_;
    std::string stage_ = "Idle";
};

}  // namespace vanto::brennic
