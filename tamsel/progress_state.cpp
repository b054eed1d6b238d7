/*
 * Keeps a per-chunk status table beside the shared counters of ProgressCore. prepare_chunks sizes
 * the table and the work total, chunk workers write into it through publish_grow_progress and
 * finish_chunk under the mutex, and a poller copies it with try_snapshot without waiting on them.
 */
#include "tamsel/progress_state.hpp"

namespace vanto::tamsel {

void ProgressState::reset(int64_t new_total) {
    ProgressCore::reset(new_total);
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.clear();
}

void ProgressState::prepare_chunks(std::size_t num_chunks) {
    reset(static_cast<int64_t>(num_chunks) + kDriverSteps);
    ChunkStatus fresh;
    // A fresh entry shows a threshold of 0.9 until the grower's first stored report replaces it.
    fresh.fail_threshold = 0.9;
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.assign(num_chunks, fresh);
}

bool ProgressState::try_snapshot(std::vector<ChunkStatus>& out) {
    out.clear();
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    // The poll gives up rather than block, so polling never stalls a worker holding the table.
    if (!lock.owns_lock()) return false;
    out = chunks_;
    return true;
}

void ProgressState::store_report(std::size_t chunk, const TamselRuntime& runtime) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (chunk >= chunks_.size()) return;
    ChunkStatus& status = chunks_[chunk];
    status.attempts = runtime.attempts;
    status.regions = runtime.regions;
    status.remaining = runtime.remaining;
    status.fail_rate = runtime.fail_rate;
    status.fail_threshold = runtime.fail_threshold;
    // An unfinished report leaves the phase as it was.
    if (runtime.finished) status.phase = kGrowingFinished;
}

void ProgressState::finish_chunk(std::size_t chunk) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chunk < chunks_.size()) chunks_[chunk].phase = kChunkFinished;
    }
    // The shared counter moves after the table lock is released.
    done.fetch_add(1);
}

void publish_grow_progress(ProgressState* progress, std::size_t chunk,
                           const TamselRuntime& runtime) {
    if (progress == nullptr) return;
    // Attempts 0, 25, 50 and so on get through, as does the finished report; attempt 30, say, is
    // dropped.
    if (!runtime.finished && runtime.attempts % 25 != 0) return;
    progress->store_report(chunk, runtime);
}

}  // namespace vanto::tamsel
