/*
 * Holds the last plane-search report so that Python can poll it while the search runs without the
 * GIL. The report fields are written and read under one mutex, and the point counts live in the
 * core's atomics. Each getter returns one field of one report, but two getters may see different
 * reports. publish_ransac_progress is the search's single way in and answers with the cancel flag.
 */
#include "pellor/progress_state.hpp"

namespace vanto::pellor {

// The fields are reset after the core, so until the first report every point counts as still
// active.
void ProgressState::reset(int64_t new_total) {
    ProgressCore::reset(new_total);
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = "Idle";
    planes_found_ = 0;
    current_best_support_ = 0;
    active_points_remaining_ = new_total;
}

void ProgressState::store_report(const PellorRuntime& runtime) {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = runtime.stage;
    planes_found_ = runtime.planes_found;
    active_points_remaining_ = runtime.active_points_remaining;
    current_best_support_ = runtime.current_best_support;
}

std::string ProgressState::stage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stage_;
}

int64_t ProgressState::planes_found() {
    std::lock_guard<std::mutex> lock(mutex_);
    return planes_found_;
}

int64_t ProgressState::active_points_remaining() {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_points_remaining_;
}

int64_t ProgressState::current_best_support() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_best_support_;
}

bool publish_ransac_progress(ProgressState* progress, const PellorRuntime& runtime) {
    if (progress == nullptr) return true;
    progress->done.store(runtime.done);
    progress->store_report(runtime);
    // A finished report raises done to total, so the bar reads complete even when points stay
    // unassigned; for example, 1000 points with 800 labelled shows 1000.
    if (runtime.finished) progress->done.store(progress->total.load());
    return !progress->cancelled();
}

}  // namespace vanto::pellor
