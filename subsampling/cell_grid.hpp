#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/cell_key.hpp"
#include "common/grid_row.hpp"
#include "common/point_cloud.hpp"
#include "subsampling/cell_row_table.hpp"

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

/// Points shifted by an offset and bucketed in cubic cells, the points of a cell side by side in
/// one range of rows (in ascending point order when built). Only points whose shifted
/// coordinates are all finite are in the grid.
struct CellGrid {
    /// Cell key -> the cell's range of rows.
    CellRowTable cells;
    /// The points, in cell order; a row's id is its point's index.
    std::unique_ptr<GridRow[]> rows;
};

/// The grid of the `n` packed xyz rows of `coords`, shifted by `offset`, with cells of edge
/// 1 / inv. Rows are numbered in 32 bits, so `n` must be below 2^32; n = 0 gives an empty grid.
CellGrid build_cell_grid(const float* coords, std::size_t n, const std::array<float, 3>& offset,
                         double inv);

}  // namespace vanto::subsampling
