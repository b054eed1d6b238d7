#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/bounding_box.hpp"
#include "common/cell_key.hpp"
#include "common/point_cloud.hpp"
#include "subsampling/cell_block_table.hpp"
#include "subsampling/cell_code.hpp"

namespace vanto::subsampling {

/// The shifted coordinates of a packed xyz point: each minus `offset`, rounded to float.
inline Point3f shifted(const float* point, const std::array<float, 3>& offset) {
    return {point[0] - offset[0], point[1] - offset[1], point[2] - offset[2]};
}

/// The key of the cell of edge 1 / inv that holds the shifted point `s`: floor(inv * s) on each
/// axis, in double precision.
inline CellKey cell_key_of(const Point3f& s, double inv) {
    return {cell_coordinate(inv * s.x), cell_coordinate(inv * s.y), cell_coordinate(inv * s.z)};
}

/// The largest finite shifted coordinate on axis `a` of a cloud with finite axis range `range`.
inline float shifted_extent(const BoundingBox& range, int a) {
    // Rounding keeps the order of the differences; an overflow to infinity leaves only the
    // largest float below it.
    return std::min(range.hi[a] - range.lo[a], std::numeric_limits<float>::max());
}

/// A point of a grid: its shifted coordinates and its index, in 16 bytes so that a cell's rows
/// stream through memory.
struct alignas(16) GridRow {
    float x;
    float y;
    float z;
    uint32_t point;
};
static_assert(sizeof(GridRow) == 16);

/// Rows first to last - 1 of a grid.
struct RowRange {
    uint32_t first = 0;
    uint32_t last = 0;
};

/// Points shifted by the low corner of their range and bucketed in cubic cells, the points of a
/// cell side by side in one range of rows (in ascending point order when built) and the cells in
/// ascending code order, grouped in blocks. Only points whose shifted coordinates are all finite
/// are in the grid.
struct CellGrid {
    CellCoding coding;
    /// Block code -> the block's cells.
    CellBlockTable blocks;
    /// The rows of each cell.
    std::vector<RowRange> cells;
    /// The points, in cell order.
    std::vector<GridRow> rows;
};

/// The grid of the `n` packed xyz rows of `coords`, whose finite values on each axis lie in
/// `range`, with cells of edge 1 / inv. Rows are numbered in 32 bits, so `n` must be below 2^32;
/// n = 0 gives an empty grid.
CellGrid build_cell_grid(const float* coords, std::size_t n, const BoundingBox& range, double inv);

}  // namespace vanto::subsampling
