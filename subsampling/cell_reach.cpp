#include "subsampling/cell_reach.hpp"

#include <algorithm>

#include "common/cell_key.hpp"

namespace vanto::subsampling {
namespace {

/// The places from `first` to `last` (0 to 3) along one axis of a block, as bits 0 to 3.
uint64_t axis_places(int64_t first, int64_t last) {
    return (uint64_t{2} << last) - (uint64_t{1} << first);
}

/// The places of the cells x, y, z in a block whose ranges `xs`, `ys`, `zs` (in the form of
/// axis_places) give on each axis, as bits of CellCoding::place.
uint64_t block_places(uint64_t xs, uint64_t ys, uint64_t zs) {
    uint64_t yz = 0;
    for (unsigned y = 0; y < 4; ++y) {
        if (ys >> y & 1) yz |= zs << (4 * y);
    }
    uint64_t places = 0;
    for (unsigned x = 0; x < 4; ++x) {
        if (xs >> x & 1) places |= yz << (16 * x);
    }
    return places;
}

/// Strikes out the rows of the cells of `range` that lie within d of the shifted point `s`:
/// those whose squared distance, in double precision, is at most d2. A struck row leaves the
/// range (its last row takes its place) and its point's keep flag is cleared.
void strike_in_cell(GridRow* rows, RowRange& range, const Point3f& s, double d2,
                    CandidateSet& candidates) {
    uint32_t r = range.first;
    uint32_t last = range.last;
    while (r < last) {
        const GridRow& p = rows[r];
        const double dx = static_cast<double>(p.x) - s.x;
        const double dy = static_cast<double>(p.y) - s.y;
        const double dz = static_cast<double>(p.z) - s.z;
        if ((dx * dx + dy * dy) + dz * dz > d2) {
            ++r;
            continue;
        }
        candidates.strike(p.point);
        rows[r] = rows[--last];
    }
    range.last = last;
}

}  // namespace

/// Sets `reach` to the blocks that hold the cells from floor((s - d) * inv) to
/// floor((s + d) * inv) on each axis around the shifted point `s`, those outside the grid's
/// cells left out, and starts loading their slots.
void find_reach(const CellGrid& grid, const Point3f& s, double d, double inv, Reach& reach) {
    std::array<int64_t, 3> lo;
    std::array<int64_t, 3> hi;
    const float c[3] = {s.x, s.y, s.z};
    reach.blocks = 0;
    reach.resolved = false;
    for (int a = 0; a < 3; ++a) {
        // An infinite d has inv 0, so both ends are NaN, which cell_coordinate maps to 0: the
        // one cell that then holds every finite point.
        lo[a] = std::max<int64_t>(cell_coordinate((c[a] - d) * inv), 0);
        hi[a] = std::min(cell_coordinate((c[a] + d) * inv), grid.coding.highest[a]);
        if (hi[a] < lo[a]) return;
    }
    // The places of the reach along axis a in block b: from max(lo, 4 b) to min(hi, 4 b + 3).
    const auto along = [&](int a, int64_t b) {
        const int64_t base = b * kBlockEdge;
        return axis_places(std::max(lo[a], base) - base, std::min(hi[a], base + 3) - base);
    };
    for (int64_t bx = lo[0] / kBlockEdge; bx <= hi[0] / kBlockEdge; ++bx) {
        const uint64_t xs = along(0, bx);
        for (int64_t by = lo[1] / kBlockEdge; by <= hi[1] / kBlockEdge; ++by) {
            const uint64_t ys = along(1, by);
            for (int64_t bz = lo[2] / kBlockEdge; bz <= hi[2] / kBlockEdge; ++bz) {
                const uint64_t hash = CellBlockTable::hash(grid.coding.block_code(bx, by, bz));
                grid.blocks.prefetch(hash);
                reach.hashes[reach.blocks] = hash;
                reach.places[reach.blocks++] = block_places(xs, ys, along(2, bz));
            }
        }
    }
}

/// Looks up the blocks of `reach`, lists its cells that hold rows and starts loading their
/// ranges.
void resolve(const CellGrid& grid, Reach& reach) {
    reach.found = 0;
    for (std::size_t k = 0; k < reach.blocks; ++k) {
        const CellBlock* block = grid.blocks.find(reach.hashes[k]);
        if (block == nullptr) continue;
        for (uint64_t cells = block->occupied & reach.places[k]; cells != 0; cells &= cells - 1) {
            // The cell's number: the block's first plus the occupied places before it.
            const uint64_t before = block->occupied & ((cells & (~cells + 1)) - 1);
            const uint32_t cell =
                block->first_cell + static_cast<uint32_t>(__builtin_popcountll(before));
            __builtin_prefetch(grid.cells.data() + cell);
            reach.cells[reach.found++] = cell;
        }
    }
    reach.resolved = true;
}

/// Starts loading the first rows of the cells of the resolved `reach`.
void fetch_rows(const CellGrid& grid, const Reach& reach) {
    for (std::size_t k = 0; k < reach.found; ++k) {
        __builtin_prefetch(grid.rows.data() + grid.cells[reach.cells[k]].first);
    }
}

/// Strikes out the rows within d of the shifted point `s` (see strike_in_cell) in the cells of
/// the resolved `reach`.
void strike_in_reach(CellGrid& grid, const Point3f& s, double d2, const Reach& reach,
                     CandidateSet& candidates) {
    for (std::size_t k = 0; k < reach.found; ++k) {
        strike_in_cell(grid.rows.data(), grid.cells[reach.cells[k]], s, d2, candidates);
    }
}

}  // namespace vanto::subsampling
