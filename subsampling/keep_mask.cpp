#include "subsampling/keep_mask.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/bounding_box.hpp"
#include "common/cell_key.hpp"
#include "subsampling/cell_grid.hpp"
#include "subsampling/cell_reach.hpp"

namespace vanto::subsampling {
namespace {

constexpr char kNotPositive[] = "min_distance must be > 0";
constexpr char kTooSmall[] = "min_distance is too small for the coordinate range of coords";

/// The smallest and largest finite value on each axis; (+inf, -inf) on an axis without one.
BoundingBox finite_axis_range(const float* coords, std::size_t n) {
    BoundingBox range;
    for (std::size_t i = 0; i < 3 * n; i += 3) {
        range.include_finite_axes({coords[i], coords[i + 1], coords[i + 2]});
    }
    return range;
}

/// Throws unless every cell coordinate that a kept point's span reaches, at most
/// (extent + d) * inv on each axis, lies below the saturation limit of cell_coordinate. An
/// infinite inv never does. An infinite d passes: its inv is 0 and the product is NaN.
void check_cell_range(const BoundingBox& range, float d, float inv) {
    if (std::isinf(inv)) throw std::runtime_error(kTooSmall);
    for (int a = 0; a < 3; ++a) {
        const double reach = (static_cast<double>(shifted_extent(range, a)) + d) * inv;
        if (reach >= static_cast<double>(kMaxCellCoordinate)) {
            throw std::runtime_error(kTooSmall);
        }
    }
}

/// Candidates whose reach is found ahead of their turn, so that the slots of their blocks are
/// loaded by then; those kResolveAhead ahead are resolved, so that their cells are loaded, and
/// the first rows of those kRowsAhead ahead are fetched.
constexpr std::size_t kAhead = 12;
constexpr std::size_t kResolveAhead = 8;
constexpr std::size_t kRowsAhead = 4;

}  // namespace

std::vector<uint8_t> subsample_keep_flags(const float* coords, std::size_t n, float min_distance) {
    if (!(min_distance > 0.f)) throw std::runtime_error(kNotPositive);
    if (n == 0) return {};

    const BoundingBox range = finite_axis_range(coords, n);
    const float inv = 1.f / min_distance;
    check_cell_range(range, min_distance, inv);
    if (n > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max() / 4 / 3)) {
        throw std::bad_alloc();
    }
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
