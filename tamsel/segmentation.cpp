/*
 * Runs one whole segmentation: it plans the chunks, or makes one chunk of every point when the
 * planner returns none, and starts one worker thread per chunk. Each worker gets a WorkerShared
 * bundle of references to the cloud, the tree, the chunks, the settings and the per-chunk result
 * slots. It then reconciles the chunk labellings into `labels` and, if switched on, reassigns
 * leftover points over the whole cloud. Worker failures reach the caller through FirstError and
 * the unprepared_chunk marker, and both are read only after every thread has been joined.
 */
#include "tamsel/segmentation.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/thread_team.hpp"
#include "tamsel/chunk_planner.hpp"
#include "tamsel/chunk_worker.hpp"
#include "tamsel/leftovers.hpp"
#include "tamsel/reconciliation.hpp"
#include "tamsel/stage_lines.hpp"

namespace vanto::tamsel {
namespace {

// The error of a worker thread that could not be started, for the reason `reason`.
std::runtime_error worker_start_error(uint32_t j, uint32_t n, const std::string& reason) {
    // `j` is the chunk index and `n` the chunk count, so the message reads like "chunk 2 of 5: "
    // followed by the reason.
    return std::runtime_error("could not start the worker thread of chunk " + std::to_string(j) +
                              " of " + std::to_string(n) + ": " + reason);
}

void run_workers(WorkerShared& shared) {
    const auto n = static_cast<uint32_t>(shared.chunks.size());
    // A refused start is reported by an exception on this thread.
    FirstError::prepare_calling_thread();
    ThreadTeam team(n);
    for (uint32_t j = 0; j < n; ++j) {
        try {
            team.start([j, &shared] { run_chunk_worker(j, shared); });
        } catch (const std::system_error& e) {
            // Joins the workers already started before throwing, so that none is still running
            // when unwinding destroys the state that `shared` refers to.
            team.join();
            throw worker_start_error(j, n, e.what());
        }
    }
    team.join();
    // A thread that could not prepare has not run its chunk: as if it had not been started.
    const uint32_t unprepared = shared.unprepared_chunk.load();
    // unprepared_chunk starts at n, meaning none; any smaller value names a chunk whose thread
    // gave up preparing. It is checked before first_error, so this report wins over a worker's own
    // failure.
    if (unprepared < n) {
        throw worker_start_error(unprepared, n, std::generic_category().message(ENOMEM));
    }
    shared.first_error.rethrow_if_failed();
}

}  // namespace

SegmentationCounts run_segmentation(const PointCloud& cloud, const PointCloudKdTree& tree,
                                    const SegmentationSettings& settings, bool compute_normals,
                                    ProgressState* progress, std::vector<int32_t>& labels) {
    if (compute_normals) {
        write_stage_line(Stage::kNormals, "normals will be computed inside chunk workers...");
    }
    std::vector<Chunk> chunks = plan_chunks(cloud, settings.chunking, length_unit(settings.grow));
    write_stage_line(Stage::kChunking, "chunking prepared with ", chunks.size(), " chunk(s)",
                     settings.chunking.enabled ? "" : " (chunking disabled)");
    // With 3 points this gives core and points {0, 1, 2}. An empty cloud still gets one empty
    // chunk, so from here on there is always at least one chunk and one worker.
    if (chunks.empty()) {
        Chunk all;
        all.core.resize(cloud.points.size());
        std::iota(all.core.begin(), all.core.end(), 0u);
        all.points = all.core;
        chunks.push_back(std::move(all));
    }
    // Called after the fallback, so progress always counts at least one chunk.
    if (progress != nullptr) progress->prepare_chunks(chunks.size());

    SegmentationCounts counts;
    counts.num_chunks = static_cast<uint32_t>(chunks.size());
    std::vector<ChunkLabelling> results(chunks.size());
    {
        // The block ends the life of the storage positions, the atomics, the mutex and the
        // FirstError once run_workers has joined every thread, before reconciliation begins.
        const std::vector<uint32_t> storage_positions = tree.storage_positions(cloud.points.size());
        std::atomic<uint32_t> finished_chunks{0};
        std::mutex log_mutex;
        FirstError first_error;
        // Set to the chunk count, the value run_workers reads as "every chunk prepared".
        std::atomic<uint32_t> unprepared_chunk{static_cast<uint32_t>(chunks.size())};
        WorkerShared shared{cloud,
                            tree,
                            chunks,
                            storage_positions,
                            settings.grow,
                            compute_normals,
                            settings.reassign.local_enabled,
                            results,
                            progress,
                            finished_chunks,
                            log_mutex,
                            first_error,
                            unprepared_chunk};
        run_workers(shared);
    }

    ReconciledRegions merged = reconcile_chunks(cloud, chunks, results, settings.reconciliation,
                                                length_unit(settings.grow), progress, labels);
    counts.num_regions_pre_merge = merged.num_pre_merge;
    counts.num_regions_post_merge = static_cast<uint32_t>(merged.regions.size());
    // reconcile_chunks has already written `labels`, so the per-chunk results and chunks release
    // their storage before the global pass.
    results = {};
    chunks = {};

    const bool global = settings.reassign.global_enabled;
    write_stage_line(Stage::kGlobalReassignment, "global leftover reassignment ",
                     switch_text(global));
    if (global) {
        reassign_leftover_points(cloud, tree, merged.regions, labels, settings.grow,
                                 machine_cores());
    }
    if (progress != nullptr) {
        progress->finish_driver_step();
        progress->finish_run();
    }
    // Counts every negative label, not only -1.
    counts.num_unassigned = static_cast<uint64_t>(
        std::count_if(labels.begin(), labels.end(), [](int32_t l) { return l < 0; }));
    return counts;
}

}  // namespace vanto::tamsel
