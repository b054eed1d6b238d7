#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/first_error.hpp"
#include "common/point_cloud.hpp"
#include "tamsel/chunk_planner.hpp"
#include "tamsel/progress_state.hpp"
#include "tamsel/region.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// What every chunk worker of one segmentation call reads and writes; owned by the call and
/// outliving its threads. Worker j writes only results[j].
struct WorkerShared {
    const PointCloud& cloud;
    const PointCloudKdTree& tree;
    const std::vector<Chunk>& chunks;
    const std::vector<uint32_t>& storage_positions;  // of every cloud id in `tree`
    const GrowParams& params;
    bool compute_normals;
    bool local_reassign;
    std::vector<ChunkLabelling>& results;
    ProgressState* progress;  // may be null
    std::atomic<uint32_t>& finished_chunks;
    std::mutex& log_mutex;
    FirstError& first_error;
    std::atomic<uint32_t>& unprepared_chunk;  // a chunk whose thread could not prepare, or none
};

/// Whether the k-th chunk to finish (counting from 1) of n writes its stage-3 line: all of them
/// up to 19 chunks, else the first, the last and every multiple of n / 10.
bool writes_chunk_line(uint32_t k, uint32_t n);

/// The threads the worker of chunk j of n may use for its per-point work: the `cores` shared out
/// among the chunks when there are fewer chunks than cores (all of them in all), else 1.
unsigned chunk_threads(uint32_t j, uint32_t n, unsigned cores);

/// The body of the thread of chunk j: normals, growing, local leftover reassignment, the stage-3
/// line and the progress entry. Never throws: a failure goes into `shared.first_error`, and a
/// thread that cannot prepare (FirstError::prepare_thread) leaves its chunk undone and names it
/// in `shared.unprepared_chunk` unless another chunk is named there already.
void run_chunk_worker(uint32_t j, WorkerShared& shared) noexcept;

}  // namespace vanto::tamsel
