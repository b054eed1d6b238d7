#include "tamsel/chunk_worker.hpp"

#include <algorithm>
#include <utility>

#include "common/out_of_memory.hpp"
#include "common/thread_team.hpp"
#include "tamsel/chunk_grower.hpp"
#include "tamsel/leftovers.hpp"
#include "tamsel/point_normals.hpp"
#include "tamsel/stage_lines.hpp"

namespace vanto::tamsel {
namespace {

// `ids` sorted by their position in the tree's storage, then those outside the tree in their own
// order: a spatially coherent order, so that consecutive searches around them touch neighbouring
// memory.
std::vector<uint32_t> in_storage_order(const std::vector<uint32_t>& ids,
                                       const std::vector<uint32_t>& storage_positions,
                                       const PointCloudKdTree& tree) {
    std::vector<uint32_t> ordered;
    ordered.reserve(ids.size());
    for (uint32_t id : ids) {
        if (storage_positions[id] != PointCloudKdTree::kNotStored) {
            ordered.push_back(storage_positions[id]);
        }
    }
    std::sort(ordered.begin(), ordered.end());
    for (uint32_t& entry : ordered) entry = tree.stored_id(entry);
    for (uint32_t id : ids) {
        if (storage_positions[id] == PointCloudKdTree::kNotStored) ordered.push_back(id);
    }
    return ordered;
}

// The labelling of chunk j: its normals (when computed), the regions grown in it and, when
// switched on, the local reassignment of its leftovers.
ChunkLabelling label_chunk(uint32_t j, const WorkerShared& shared) {
    // The chunk's points as a set: the grower and the normals give their order no meaning.
    const std::vector<uint32_t> points =
        in_storage_order(shared.chunks[j].points, shared.storage_positions, shared.tree);
    std::vector<Point3f> normals;
    if (shared.compute_normals) {
        const auto n = static_cast<uint32_t>(shared.chunks.size());
        normals = compute_point_normals(shared.cloud, shared.tree, points,
                                        search_radius_sq(shared.params),
                                        chunk_threads(j, n, machine_cores()));
    }
    GrowReporter reporter;
    if (ProgressState* progress = shared.progress) {
        reporter = [progress, j](const TamselRuntime& r) { publish_grow_progress(progress, j, r); };
    }
    ChunkGrowResult result =
        grow_regions_in_chunk(shared.cloud, shared.tree, shared.storage_positions, points,
                              shared.params, reporter, shared.compute_normals ? &normals : nullptr);
    if (shared.local_reassign) {
        reassign_leftover_points(shared.cloud, shared.tree, result, shared.params);
    }
    return chunk_labelling(shared.chunks[j].points, std::move(result));
}

}  // namespace

bool writes_chunk_line(uint32_t k, uint32_t n) {
    if (n <= 19 || k == 1 || k == n) return true;
    const uint32_t step = n / 10;
    return step > 0 && k % step == 0;
}

unsigned chunk_threads(uint32_t j, uint32_t n, unsigned cores) {
    if (n >= cores) return 1;
    return cores / n + (j < cores % n ? 1u : 0u);
}

void run_chunk_worker(uint32_t j, WorkerShared& shared) noexcept {
    if (!FirstError::prepare_thread()) {
        uint32_t none = static_cast<uint32_t>(shared.chunks.size());
        shared.unprepared_chunk.compare_exchange_strong(none, j);
        return;
    }
    try {
        const auto n = static_cast<uint32_t>(shared.chunks.size());
        shared.results[j] = allocating(kChunkBuffers, n, [&] { return label_chunk(j, shared); });

        const uint32_t k = shared.finished_chunks.fetch_add(1) + 1;
        if (writes_chunk_line(k, n)) {
            std::lock_guard<std::mutex> lock(shared.log_mutex);
            write_stage_line(Stage::kChunkGrowth, "segmented chunks ", k, "/", n);
        }
        if (shared.progress != nullptr) shared.progress->finish_chunk(j);
    } catch (...) {
        shared.first_error.capture();
    }
}

}  // namespace vanto::tamsel
