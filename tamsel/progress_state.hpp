#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/progress_core.hpp"

namespace vanto::tamsel {

/// One progress report of the region grower of one chunk: what it tells its progress sink.
struct TamselRuntime {
    uint32_t attempts = 0;
    float fail_rate = 0.f;
    float fail_threshold = 0.f;
    uint32_t remaining = 0;
    uint32_t regions = 0;
    bool finished = false;
};

/// Phase of a chunk in the status table.
enum ChunkPhase : uint8_t { kGrowing = 0, kGrowingFinished = 1, kChunkFinished = 2 };

/// One row of the status table, as copied out for a poll.
struct ChunkStatus {
    int64_t attempts = 0;
    int64_t regions = 0;
    int64_t remaining = 0;
    double fail_rate = 0.0;
    double fail_threshold = 0.0;
    uint8_t phase = kGrowing;
};

/// The units of work of a segmentation beyond one per chunk, the driver's own: collecting the
/// chunks' regions, reconciling them and the global reassignment (a finish_driver_step each),
/// and the end of the run (finish_run).
inline constexpr int64_t kDriverSteps = 4;

/// The progress object of `segment_planar_regions`: the shared counters plus one status entry
/// per chunk of the run that last prepared it, guarded by `mutex_` (table_mutex()).
class ProgressState : public ProgressCore {
  public:
    /// The core reset, then the status table emptied.
    void reset(int64_t new_total);

    /// Resets to `num_chunks` + kDriverSteps units of work and gives every chunk a fresh status
    /// entry.
    void prepare_chunks(std::size_t num_chunks);

    /// Counts one of the driver's steps done.
    void finish_driver_step() { done.fetch_add(1); }

    /// Counts all the work done: `done` takes the value of `total`.
    void finish_run() { done.store(total.load()); }

    /// Copies the status table into `out` unless another thread holds the mutex; returns false
    /// (leaving `out` empty) when it does.
    bool try_snapshot(std::vector<ChunkStatus>& out);

    /// Stores a grower report into entry `chunk` (when it exists) under the mutex.
    void store_report(std::size_t chunk, const TamselRuntime& runtime);

    /// Marks entry `chunk` (when it exists) finished, then counts one unit of work done.
    void finish_chunk(std::size_t chunk);

    /// The lock that guards the status table.
    std::mutex& table_mutex() { return mutex_; }

  private:
    std::mutex mutex_;
    std::vector<ChunkStatus> chunks_;
};

/// The progress sink of one chunk worker: publishes every 25th report and the final one into
/// `progress` (none allowed) at entry `chunk`.
void publish_grow_progress(ProgressState* progress, std::size_t chunk,
                           const TamselRuntime& runtime);

}  // namespace vanto::tamsel
