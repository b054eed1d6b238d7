/*
 * Keeps the stage text beside the core counters; each write and read of the text holds the
 * object's mutex, while the counters are updated outside it.
 */
#include "brennic/progress_state.hpp"

namespace vanto::brennic {

void BrennicProgressState::reset(int64_t new_total) {
    ProgressCore::reset(new_total);
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = "Idle";
}

std::string BrennicProgressState::stage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stage_;
}

void BrennicProgressState::advance_stage(const char* text, int64_t k) {
    done.store(k);
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = text;
}

}  // namespace vanto::brennic
