#include "subsampling/cell_grid.hpp"

#include <vector>

namespace vanto::subsampling {
namespace {

/// A point of the grid on its way to its cell.
struct GriddedPoint {
    uint32_t index;
    CellKey key;
    uint32_t hash;
};

/// Points whose cell lookups start together: the table rarely fits in the cache, so the slots
/// of a whole batch are fetched before the first of them is needed.
constexpr std::size_t kBatch = 16;

}  // namespace

CellGrid build_cell_grid(const float* coords, std::size_t n, const std::array<float, 3>& offset,
                         double inv) {
    CellGrid grid;
    // A counting sort. First the cell of every point, and each cell's number of points in the
    // `last` of its rows.
    std::vector<uint32_t> cell_of(n, CellRowTable::kAbsent);
    std::array<GriddedPoint, kBatch> batch;
    for (std::size_t i = 0; i < n;) {
        std::size_t count = 0;
        for (; i < n && count < kBatch; ++i) {
            const Point3f s = shifted(coords + 3 * i, offset);
            if (!is_finite(s)) continue;
            GriddedPoint& p = batch[count++];
            p = GriddedPoint{static_cast<uint32_t>(i), cell_key_of(s, inv), 0};
            p.hash = CellKeyHash::hash32(p.key);
            grid.cells.prefetch(p.hash);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const uint32_t cell = grid.cells.insert(batch[k].key, batch[k].hash);
            ++grid.cells.rows(cell).last;
            cell_of[batch[k].index] = cell;
        }
    }
    // Then the cells' rows one after another; `last` becomes the cursor that places the points
    // and ends after the cell's last row.
    uint32_t rows = 0;
    for (uint32_t c = 0; c < grid.cells.size(); ++c) {
        RowRange& r = grid.cells.rows(c);
        const uint32_t size = r.last;
        r.first = r.last = rows;
        rows += size;
    }
    grid.rows.reset(new GridRow[rows]);
    for (std::size_t i = 0; i < n; ++i) {
        if (cell_of[i] == CellRowTable::kAbsent) continue;
        const uint32_t row = grid.cells.rows(cell_of[i]).last++;
        const Point3f s = shifted(coords + 3 * i, offset);
        grid.rows[row] = GridRow{s.x, s.y, s.z, static_cast<uint32_t>(i)};
    }
    return grid;
}

}  // namespace vanto::subsampling
