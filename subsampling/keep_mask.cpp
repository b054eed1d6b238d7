#include "subsampling/keep_mask.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/bounding_box.hpp"
#include "common/cell_key.hpp"
#include "common/gap_blocks.hpp"
#include "subsampling/cell_grid.hpp"
#include "subsampling/greedy_pass.hpp"

namespace vanto::subsampling {
namespace {

constexpr char kNotPositive[] = "min_distance must be > 0";
constexpr char kTooSmall[] = "min_distance is too small: 1 / min_distance overflows a 32-bit float";

/// The smallest and largest finite value on each axis; (+inf, -inf) on an axis without one.
BoundingBox finite_axis_range(const float* coords, std::size_t n) {
    BoundingBox range;
    for (std::size_t i = 0; i < 3 * n; i += 3) {
        range.include_finite_axes({coords[i], coords[i + 1], coords[i + 2]});
    }
    return range;
}

/// Which axes hold a cell coordinate that a kept point's span reaches, at most
/// (extent + d) * inv, at or beyond the saturation limit of cell_coordinate. An infinite d
/// reaches none: its inv is 0 and the product is NaN.
std::array<bool, 3> axes_beyond_cell_range(const BoundingBox& range, float d, float inv) {
    std::array<bool, 3> beyond{};
    for (int a = 0; a < 3; ++a) {
        const double reach = (static_cast<double>(shifted_extent(range, a)) + d) * inv;
        beyond[a] = reach >= static_cast<double>(kMaxCellCoordinate);
    }
    return beyond;
}

/// The rows of `coords` with finite coordinates (`n` rows in all) cut into blocks at the gaps of
/// more than kMaxCellCoordinate / (2 n) cells on the axes of `beyond` (see blocks_between_gaps);
/// none when no axis is beyond or no gap that wide. A block then spans fewer than n such gaps on
/// those axes, below half the cell range, and the points of different blocks lie further apart
/// than any point's span reaches.
std::vector<std::vector<uint32_t>> blocks_between_far_gaps(const float* coords, std::size_t n,
                                                           const std::array<bool, 3>& beyond,
                                                           float inv) {
    if (!(beyond[0] || beyond[1] || beyond[2])) return {};
    const long double widest =
        static_cast<long double>(kMaxCellCoordinate) / (2.0L * static_cast<long double>(n));
    return blocks_between_gaps(
        n,
        [&](std::size_t k) {
            return Point3f{coords[3 * k], coords[3 * k + 1], coords[3 * k + 2]};
        },
        beyond, [&](long double gap) { return gap * inv > widest; });
}

}  // namespace

std::vector<uint8_t> subsample_keep_flags(const float* coords, std::size_t n, float min_distance) {
    if (!(min_distance > 0.f)) throw std::runtime_error(kNotPositive);
    if (n == 0) return {};

    const BoundingBox range = finite_axis_range(coords, n);
    const float inv = 1.f / min_distance;
    if (std::isinf(inv)) throw std::runtime_error(kTooSmall);
    if (n > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max() / 4 / 3)) {
        throw std::bad_alloc();
    }
    // A far row, such as a sensor's "no data" row, would stretch the grid beyond the range of
    // its cells and, shifted by its minimum, round the other points together. Its block lies
    // further from the others than any point reaches, so each block is thinned on a grid of its
    // own, shifted by its own minimum: the others are thinned as without it.
    const std::vector<std::vector<uint32_t>> blocks =
        blocks_between_far_gaps(coords, n, axes_beyond_cell_range(range, min_distance, inv), inv);
    if (blocks.empty()) return greedy_keep_flags(coords, n, range, min_distance, inv);

    std::vector<uint8_t> keep(n, 1);  // a point in no block has a coordinate that is not finite
    std::vector<float> rows;
    for (const std::vector<uint32_t>& block : blocks) {
        if (block.size() == 1) continue;  // a lone point is kept
        rows.resize(3 * block.size());
        for (std::size_t k = 0; k < block.size(); ++k) {
            std::copy_n(coords + 3 * std::size_t{block[k]}, 3, rows.data() + 3 * k);
        }
        const std::vector<uint8_t> flags =
            greedy_keep_flags(rows.data(), block.size(),
                              finite_axis_range(rows.data(), block.size()), min_distance, inv);
        for (std::size_t k = 0; k < block.size(); ++k) keep[block[k]] = flags[k];
    }
    return keep;
}

}  // namespace vanto::subsampling
