#include "subsampling/greedy_pass.hpp"

#include <array>

#include "subsampling/candidate_set.hpp"
#include "subsampling/cell_grid.hpp"
#include "subsampling/cell_reach.hpp"

namespace vanto::subsampling {
namespace {

/// Candidates whose reach is found ahead of their turn, so that the slots of their blocks are
/// loaded by then; those kResolveAhead ahead are resolved, so that their cells are loaded, and
/// the first rows of those kRowsAhead ahead are fetched.
constexpr std::size_t kAhead = 12;
constexpr std::size_t kResolveAhead = 8;
constexpr std::size_t kRowsAhead = 4;

}  // namespace

std::vector<uint8_t> greedy_keep_flags(const float* coords, std::size_t n, const BoundingBox& range,
                                       float min_distance, float inv) {
    CellGrid grid = build_cell_grid(coords, n, range, inv);

    const double d = min_distance;
    const double d2 = min_distance * min_distance;  // the float product
    // A point is kept when it is still a candidate once the pass has gone by it.
    CandidateSet candidates(n);
    // The next candidates in point order, each with its reach: a ring of `queued` from `head`.
    // A point with a coordinate that is not finite is in no cell: it is kept and strikes out
    // nothing, so it never enters the ring.
    std::array<Reach, kAhead> ahead;
    std::size_t head = 0, queued = 0, next = 0;
    const auto enqueue = [&] {
        for (; next < n; ++next) {
            if (!candidates.contains(next)) continue;
            const Point3f s = shifted(coords + 3 * next, range.lo);
            if (!is_finite(s)) continue;
            Reach& reach = ahead[(head + queued++) % kAhead];
            reach.point = static_cast<uint32_t>(next++);
            find_reach(grid, s, d, inv, reach);
            return;
        }
    };
    while (queued < kAhead && next < n) enqueue();
    while (queued > 0) {
        Reach& reach = ahead[head];
        const uint32_t j = reach.point;
        // It may have been struck out since it entered the ring.
        if (candidates.contains(j)) {
            if (!reach.resolved) resolve(grid, reach);
            strike_in_reach(grid, shifted(coords + 3 * j, range.lo), d2, reach, candidates);
            candidates.restore(j);  // its own row is among those struck
        }
        head = (head + 1) % kAhead;
        --queued;
        enqueue();
        if (queued > kResolveAhead) {
            Reach& later = ahead[(head + kResolveAhead) % kAhead];
            if (candidates.contains(later.point)) resolve(grid, later);
        }
        if (queued > kRowsAhead) {
            const Reach& later = ahead[(head + kRowsAhead) % kAhead];
            if (later.resolved && candidates.contains(later.point)) fetch_rows(grid, later);
        }
    }
    std::vector<uint8_t> keep(n);
    for (std::size_t i = 0; i < n; ++i) keep[i] = candidates.contains(i);
    return keep;
}

}  // namespace vanto::subsampling
