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
    // A counting sort. First the cell of every point: while counting, a cell's range holds its
    // number (0, 1, ... as met) in `first` and its number of points in `last`.
    constexpr uint32_t kNoCell = UINT32_MAX;
    std::vector<uint32_t> cell_of(n, kNoCell);
    uint32_t cells = 0;
    std::array<GriddedPoint, kBatch> batch;
    for (std::size_t i = 0; i < n;) {
        std::size_t count = 0;
        for (; i < n && count < kBatch; ++i) {
            const std::array<float, 3> s = shifted(coords + 3 * i, offset);
            if (!is_finite(s)) continue;
            GriddedPoint& p = batch[count++];
            p = GriddedPoint{static_cast<uint32_t>(i), cell_key_of(s, inv), 0};
            p.hash = CellKeyHash::hash32(p.key);
            grid.cells.prefetch(p.hash);
        }
        for (std::size_t k = 0; k < count; ++k) {
            auto [rows, added] = grid.cells.insert(batch[k].key, batch[k].hash);
            if (added) rows.first = cells++;
            ++rows.last;
            cell_of[batch[k].index] = rows.first;
        }
    }
    // Then the cells' rows one after another, in the order of their numbers: next[c] is the
    // next free row of cell c.
    std::vector<uint32_t> next(cells);
    grid.cells.for_each([&](RowRange& r) { next[r.first] = r.last; });
    uint32_t rows = 0;
    for (uint32_t& c : next) {
        const uint32_t size = c;
        c = rows;
        rows += size;
    }
    grid.rows.reset(new GridRow[rows]);
    for (std::size_t i = 0; i < n; ++i) {
        if (cell_of[i] == kNoCell) continue;
        const uint32_t row = next[cell_of[i]]++;
        const std::array<float, 3> s = shifted(coords + 3 * i, offset);
        grid.rows[row] = GridRow{s[0], s[1], s[2], static_cast<uint32_t>(i)};
    }
    // next[c] has moved past the last row of cell c.
    grid.cells.for_each([&](RowRange& r) { r = RowRange{next[r.first] - r.last, next[r.first]}; });
    return grid;
}

}  // namespace vanto::subsampling
