#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/progress_core.hpp"
#include "common/thread_team.hpp"

namespace vanto::features {

/// Points that a team member finishes before it adds them to the shared `done` counter at once.
constexpr int64_t kProgressBatch = 64;

/// The fewest point ids that a team member takes at a time.
constexpr std::size_t kMinPointBlock = 1024;

/// Blocks per member: enough that members whose points cost more do not hold the others up,
/// few enough that points at one place (whose computation a block shares) seldom part.
constexpr std::size_t kBlocksPerMember = 8;

/// Point ids [begin, end) of one block of a team's work.
struct PointBlock {
    uint32_t begin = 0;
    uint32_t end = 0;
};

/// What the members of one team share besides the work itself.
struct TeamControl {
    ProgressCore* progress = nullptr;  // none allowed
    std::atomic<bool> failed{false};
};

/// Runs `process(i, args...)` for every point id i of [0, n) on a team of up to `threads`
/// threads, the calling one among them, each taking blocks of consecutive ids in turn:
/// `visit_block(block, f)` must call f(i, args...) once for the point id i of each position of the
/// block, a different id for each position, in whatever order it chooses. f runs `process(i,
/// args...)` unless a cancel was requested on `team.progress` (none allowed) or another member
/// failed, counts the point into `done` in batches of kProgressBatch per member and returns whether
/// it ran; each member's remainder is added once the whole team has finished. The first exception
/// of any member sets `team.failed`, makes the team skip the points left and is rethrown here once
/// the team has finished.
template <typename VisitBlock, typename Process>
void run_point_team(uint32_t n, TeamControl& team, unsigned threads, const VisitBlock& visit_block,
                    const Process& process) {
    struct alignas(64) Pending {
        int64_t count = 0;
    };
    const auto ceil_div = [](std::size_t a, std::size_t b) { return (a + b - 1) / b; };
    const auto members = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(threads, ceil_div(n, kMinPointBlock))));
    const std::size_t block_size =
        std::max(kMinPointBlock, ceil_div(n, kBlocksPerMember * members));
    std::vector<Pending> pending(members);
    ProgressCore* const progress = team.progress;
    const auto add_remainders = [&] {
        if (progress == nullptr) return;
        for (const Pending& p : pending) {
            if (p.count > 0) progress->done.fetch_add(p.count);
        }
    };
    const auto run_block = [&](unsigned slot, std::size_t begin, std::size_t end) {
        int64_t& count = pending[slot].count;
        try {
            const PointBlock block{static_cast<uint32_t>(begin), static_cast<uint32_t>(end)};
            visit_block(block, [&](uint32_t i, const auto&... args) {
                if (team.failed.load(std::memory_order_relaxed)) return false;
                if (progress != nullptr && progress->cancelled()) return false;
                process(i, args...);
                if (progress != nullptr && ++count == kProgressBatch) {
                    progress->done.fetch_add(count);
                    count = 0;
                }
                return true;
            });
        } catch (...) {
            team.failed.store(true, std::memory_order_relaxed);
            throw;
        }
    };
    try {
        for_each_block(n, block_size, members, run_block);
    } catch (...) {
        add_remainders();
        throw;
    }
    add_remainders();
}

/// run_point_team with a team control of its own over `progress` (none allowed).
template <typename VisitBlock, typename Process>
void run_point_team(uint32_t n, ProgressCore* progress, unsigned threads,
                    const VisitBlock& visit_block, const Process& process) {
    TeamControl team;
    team.progress = progress;
    run_point_team(n, team, threads, visit_block, process);
}

}  // namespace vanto::features
