#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>

#include "common/first_error.hpp"
#include "common/forked_child.hpp"
#include "common/progress_core.hpp"

namespace vanto::features {

/// Points that a team member finishes before it adds them to the shared `done` counter at once.
constexpr int64_t kProgressBatch = 64;

/// Point ids [begin, end) of one member of a team.
struct PointBlock {
    uint32_t begin = 0;
    uint32_t end = 0;
};

/// The static split of [0, n) over `members`: contiguous ascending blocks, the first n mod members
/// of them one point longer. Members beyond n get an empty block.
inline PointBlock static_block(uint32_t n, uint32_t members, uint32_t member) {
    const uint32_t q = n / members, e = n % members;
    const uint32_t begin = member < e ? member * (q + 1) : member * q + e;
    return {begin, begin + (member < e ? q + 1 : q)};
}

/// What the members of one team share besides the work itself.
struct TeamControl {
    ProgressCore* progress = nullptr;  // none allowed
    FirstError error;
    std::atomic<bool> failed{false};
};

/// The body that every member of the team runs: `visit_block(block, f)` must call f(i, args...)
/// once for the point id i of each position of the member's block, a different id for each
/// position, in whatever order it chooses; f runs
/// `process(i, args...)` unless a cancel was requested or another member failed, counts the
/// point done in batches and returns whether it ran. The remainder of the batch is added after
/// the team's barrier.
template <typename VisitBlock, typename Process>
void pcd_features_worker(uint32_t n, const VisitBlock& visit_block, const Process& process,
                         TeamControl& team) {
    FirstError::prepare_calling_thread();
    const PointBlock block = static_block(n, static_cast<uint32_t>(omp_get_num_threads()),
                                          static_cast<uint32_t>(omp_get_thread_num()));
    ProgressCore* const progress = team.progress;
    int64_t pending = 0;
    try {
        visit_block(block, [&](uint32_t i, const auto&... args) {
            if (team.failed.load(std::memory_order_relaxed)) return false;
            if (progress != nullptr && progress->cancelled()) return false;
            process(i, args...);
            if (progress != nullptr && ++pending == kProgressBatch) {
                progress->done.fetch_add(pending);
                pending = 0;
            }
            return true;
        });
    } catch (...) {
        team.error.capture();
        team.failed.store(true, std::memory_order_relaxed);
    }
#pragma omp barrier
    if (progress != nullptr && pending > 0) progress->done.fetch_add(pending);
}

/// Runs `process(i, args...)` for every point id of [0, n) on an OpenMP team of the runtime's
/// default size, each member over its static block of positions (see pcd_features_worker). With
/// `progress` (none allowed), points reached after a cancel request are skipped and the processed
/// ones are counted into `done`. The first exception of any member makes the team skip the points
/// left and is rethrown here once the team has finished.
template <typename VisitBlock, typename Process>
void run_point_team(uint32_t n, ProgressCore* progress, const VisitBlock& visit_block,
                    const Process& process) {
    TeamControl team;
    team.progress = progress;
#pragma omp parallel if (!in_forked_child())
    pcd_features_worker(n, visit_block, process, team);
    team.error.rethrow_if_failed();
}

}  // namespace vanto::features
