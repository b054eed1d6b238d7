#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/cell_key.hpp"
#include "subsampling/cell_table.hpp"

namespace vanto::subsampling {

/// The shifted coordinates of a packed xyz point: each minus `offset`, rounded to float.
inline std::array<float, 3> shifted(const float* point, const std::array<float, 3>& offset) {
    return {point[0] - offset[0], point[1] - offset[1], point[2] - offset[2]};
}

/// Whether all three coordinates are finite.
inline bool is_finite(const std::array<float, 3>& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

/// The key of the cell of edge 1 / inv that holds the shifted point `s`: floor(inv * s) on each
/// axis, in double precision.
inline CellKey cell_key_of(const std::array<float, 3>& s, double inv) {
    return {cell_coordinate(inv * s[0]), cell_coordinate(inv * s[1]), cell_coordinate(inv * s[2])};
}

/// A point of the grid: its shifted coordinates and its index, in one 16-byte row.
struct alignas(16) GridRow {
    float x;
    float y;
    float z;
    uint32_t point;
};

/// Points shifted by an offset and bucketed in cubic cells, the points of a cell side by side in
/// one range of rows (in ascending point order when built). Only points whose shifted
/// coordinates are all finite are in the grid.
struct CellGrid {
    /// Cell key -> the cell's range of rows.
    CellTable cells;
    /// The points, in cell order.
    std::unique_ptr<GridRow[]> rows;
};

/// The grid of the `n` packed xyz rows of `coords`, shifted by `offset`, with cells of edge
/// 1 / inv. Rows are numbered in 32 bits, so `n` must be below 2^32; n = 0 gives an empty grid.
CellGrid build_cell_grid(const float* coords, std::size_t n, const std::array<float, 3>& offset,
                         double inv);

}  // namespace vanto::subsampling
