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
        // No finite shifted coordinate exceeds the rounded extent (nor the largest float).
        const float extent = std::min(range.hi[a] - range.lo[a], std::numeric_limits<float>::max());
        const double reach = (static_cast<double>(extent) + d) * inv;
        if (reach >= static_cast<double>(kMaxCellCoordinate)) {
            throw std::runtime_error(kTooSmall);
        }
    }
}

/// Cells whose lookups start together (a kept point's span is normally 27 cells, at most 64).
constexpr std::size_t kCellBatch = 32;

/// Strikes out the rows of cells `keys[0]` to `keys[count - 1]` that lie within d of the
/// shifted point `s`: those whose squared distance, in double precision, is at most d2. A struck
/// row leaves its cell's range (the cell's last row takes its place) and its point's keep flag is
/// cleared.
void strike_in_cells(CellGrid& grid, const Point3f& s, double d2, const CellKey* keys,
                     std::size_t count, uint8_t* keep) {
    std::array<uint32_t, kCellBatch> hashes;
    for (std::size_t k = 0; k < count; ++k) {
        hashes[k] = CellKeyHash::hash32(keys[k]);
        grid.cells.prefetch(hashes[k]);
    }
    GridRow* rows = grid.rows.get();
    std::array<RowRange*, kCellBatch> ranges;
    for (std::size_t k = 0; k < count; ++k) {
        const uint32_t cell = grid.cells.find(keys[k], hashes[k]);
        ranges[k] = cell == CellRowTable::kAbsent ? nullptr : &grid.cells.rows(cell);
        if (ranges[k] != nullptr) __builtin_prefetch(rows + ranges[k]->first);
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (ranges[k] == nullptr) continue;
        uint32_t r = ranges[k]->first;
        uint32_t last = ranges[k]->last;
        while (r < last) {
            const GridRow& p = rows[r];
            const double dx = static_cast<double>(p.x) - s.x;
            const double dy = static_cast<double>(p.y) - s.y;
            const double dz = static_cast<double>(p.z) - s.z;
            if ((dx * dx + dy * dy) + dz * dz > d2) {
                ++r;
                continue;
            }
            keep[p.id] = 0;
            rows[r] = rows[--last];
        }
        ranges[k]->last = last;
    }
}

/// Strikes out every row within d of the shifted point `s` (see strike_in_cells): the rows of
/// the cells from floor((s - d) * inv) to floor((s + d) * inv) on each axis.
void strike_neighbours(CellGrid& grid, const Point3f& s, double d, double inv, double d2,
                       uint8_t* keep) {
    std::array<int64_t, 3> lo;
    std::array<int64_t, 3> hi;
    const float c[3] = {s.x, s.y, s.z};
    for (int a = 0; a < 3; ++a) {
        // An infinite d has inv 0, so both ends are NaN, which cell_coordinate maps to 0: the
        // one cell that then holds every finite point.
        lo[a] = cell_coordinate((c[a] - d) * inv);
        hi[a] = cell_coordinate((c[a] + d) * inv);
    }
    std::array<CellKey, kCellBatch> keys;
    std::size_t count = 0;
    for (int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                keys[count++] = CellKey{x, y, z};
                if (count == kCellBatch) {
                    strike_in_cells(grid, s, d2, keys.data(), count, keep);
                    count = 0;
                }
            }
        }
    }
    strike_in_cells(grid, s, d2, keys.data(), count, keep);
}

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
    CellGrid grid = build_cell_grid(coords, n, range.lo, inv);

    const double d = min_distance;
    const double d2 = min_distance * min_distance;  // the float product
    // keep[j] is final once the pass has gone by point j; until then it says whether j is still
    // a candidate.
    std::vector<uint8_t> keep(n, 1);
    for (std::size_t j = 0; j < n; ++j) {
        if (!keep[j]) continue;
        const Point3f s = shifted(coords + 3 * j, range.lo);
        if (!is_finite(s)) continue;  // in no cell: kept, and strikes out nothing
        strike_neighbours(grid, s, d, inv, d2, keep.data());
        keep[j] = 1;  // its own row is among those struck
    }
    return keep;
}

}  // namespace vanto::subsampling
