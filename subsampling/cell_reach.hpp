#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/point_cloud.hpp"
#include "subsampling/candidate_set.hpp"
#include "subsampling/cell_grid.hpp"

namespace vanto::subsampling {

/// Blocks in the reach of a point: d * inv is within a float rounding of 1, so the reach spans
/// at most 4 cells on each axis, which lie in at most 2 blocks.
constexpr std::size_t kMaxReachBlocks = 8;

/// Cells in the reach of a point: at most 4 on each axis (normally 3).
constexpr std::size_t kMaxReachCells = 64;

/// The cells of the grid that a kept point may strike rows in: first the blocks of the reach,
/// each with the hash of its code and the places of the reach in it, then, once resolved, the
/// numbers of the cells of the reach that hold rows.
struct Reach {
    uint32_t point = 0;
    std::size_t blocks = 0;
    std::array<uint64_t, kMaxReachBlocks> hashes;
    std::array<uint64_t, kMaxReachBlocks> places;
    bool resolved = false;
    std::size_t found = 0;
    std::array<uint32_t, kMaxReachCells> cells;
};

/// Sets `reach` to the blocks that hold the cells from floor((s - d) * inv) to
/// floor((s + d) * inv) on each axis around the shifted point `s`, those outside the grid's
/// cells left out, and starts loading their slots.
void find_reach(const CellGrid& grid, const Point3f& s, double d, double inv, Reach& reach);

/// Looks up the blocks of `reach`, lists its cells that hold rows and starts loading their
/// ranges.
void resolve(const CellGrid& grid, Reach& reach);

/// Starts loading the first rows of the cells of the resolved `reach`.
void fetch_rows(const CellGrid& grid, const Reach& reach);

/// Strikes out the rows within d of the shifted point `s` in the cells of the resolved
/// `reach`: those whose squared distance, in double precision, is at most d2. A struck row leaves
/// its cell's range (the cell's last row takes its place) and stops being a candidate.
void strike_in_reach(CellGrid& grid, const Point3f& s, double d2, const Reach& reach,
                     CandidateSet& candidates);

}  // namespace vanto::subsampling
