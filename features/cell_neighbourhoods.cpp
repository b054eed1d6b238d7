#include "features/cell_neighbourhoods.hpp"

#include <algorithm>
#include <numeric>

#include "common/thread_team.hpp"

namespace vanto::features {
namespace {

/// Cells that one sweep walks from a single start.
constexpr std::size_t kSweepCells = 4096;

/// Walks cells in ascending order and finds the neighbours of each without a hash lookup: the
/// neighbours of cell k in the row (k.x + dx, k.y + dy) are the index's cells from key
/// (k.x + dx, k.y + dy, k.z - 1) to (k.x + dx, k.y + dy, k.z + 1), which lie back to back in key
/// order, and since that first key grows with k, one cursor per row only ever moves forward.
class NeighbourSweep {
  public:
    /// Cursors placed for cell `first` and any cell after it.
    NeighbourSweep(const VoxelHashIndex& index, uint32_t first) : index_(index) {
        for (int row = 0; row < kRows; ++row) {
            cursor_[row] = index.lower_bound(row_start(index.key(first), row));
        }
    }

    /// Calls f(n) for every neighbour n of cell `c` in lexicographic order; `c` must not come
    /// before the cell of the previous call.
    template <typename F>
    void visit(uint32_t c, const F& f) {
        const auto cells = static_cast<uint32_t>(index_.num_cells());
        const CellKey& k = index_.key(c);
        for (int row = 0; row < kRows; ++row) {
            const CellKey start = row_start(k, row);
            uint32_t& n = cursor_[row];
            while (n < cells && cell_before(index_.key(n), start)) ++n;
            for (uint32_t m = n; m < cells; ++m) {
                const CellKey& key = index_.key(m);
                if (key.x != start.x || key.y != start.y || key.z > k.z + 1) break;
                f(m);
            }
        }
    }

  private:
    static constexpr int kRows = 9;  // (dx, dy) in lexicographic order

    static CellKey row_start(const CellKey& k, int row) {
        return {k.x + row / 3 - 1, k.y + row % 3 - 1, k.z - 1};
    }

    const VoxelHashIndex& index_;
    uint32_t cursor_[kRows];
};

/// Calls f(c, n) for every cell c of `index` and each of its neighbours n, in order for one c,
/// by sweeps over fixed runs of cells shared out over a team of up to `threads` threads.
template <typename F>
void for_each_neighbourhood(const VoxelHashIndex& index, unsigned threads, const F& f) {
    const auto cells = static_cast<uint32_t>(index.num_cells());
    for_each_block(cells, kSweepCells, threads, [&](unsigned, std::size_t first, std::size_t last) {
        NeighbourSweep sweep(index, static_cast<uint32_t>(first));
        for (auto c = static_cast<uint32_t>(first); c < last; ++c) {
            sweep.visit(c, [&](uint32_t n) { f(c, n); });
        }
    });
}

}  // namespace

CellNeighbourhoods::CellNeighbourhoods(const VoxelHashIndex& index, unsigned threads)
    : offsets_(index.num_cells() + 1, 0u) {
    for_each_neighbourhood(index, threads, [this](uint32_t c, uint32_t) { ++offsets_[c + 1]; });
    std::partial_sum(offsets_.begin(), offsets_.end(), offsets_.begin());
    cells_.reset(new uint32_t[offsets_.back()]);
    std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
    for_each_neighbourhood(index, threads, [&](uint32_t c, uint32_t n) { cells_[next[c]++] = n; });
}

}  // namespace vanto::features
