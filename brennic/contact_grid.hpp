#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::brennic {

/// Packs the integer coordinates of a cell into one key: on each axis the offset from an origin,
/// kept in a field of at most 21 bits (wrapped around when the cloud spans more cells than that).
/// The x field is the most significant, so ascending keys visit the cells row by row.
struct CellPacking {
    uint64_t origin[3] = {0, 0, 0};  // cell coordinates of field value 0, modulo 2^64
    uint64_t mask[3] = {0, 0, 0};    // the largest value of each field
    unsigned shift[3] = {0, 0, 0};   // position of each field in the key

    /// The key of the cell with coordinates `cell`.
    uint64_t pack(const int64_t cell[3]) const {
        uint64_t key = 0;
        for (int a = 0; a < 3; ++a) {
            key |= ((static_cast<uint64_t>(cell[a]) - origin[a]) & mask[a]) << shift[a];
        }
        return key;
    }

    /// The key of the cell `step` (each component -1, 0 or 1) away from the cell of `key`.
    uint64_t neighbour(uint64_t key, const int step[3]) const {
        uint64_t out = 0;
        for (int a = 0; a < 3; ++a) {
            const uint64_t field = (key >> shift[a]) + static_cast<uint64_t>(int64_t{step[a]});
            out |= (field & mask[a]) << shift[a];
        }
        return out;
    }
};

/// A point of the contact grid, or coincident points of one region merged into one row, in 16
/// bytes so that a cell's rows stream through memory.
struct alignas(16) ContactRow {
    float x;
    float y;
    float z;
    uint32_t count;  // the points the row stands for
};
static_assert(sizeof(ContactRow) == 16);

/// The labelled points with finite coordinates, bucketed in cubic cells of edge a little over the
/// contact radius, so that two points closer than the radius lie in one cell or in two cells
/// whose coordinates differ by at most 1 on each axis. Where the key fields wrap around, cells far
/// apart share a key; they then only add candidates, never hide a contact. The cells are in
/// ascending key order, and the rows of each cell are grouped in runs of one region.
///
/// A row stands for `count` coincident points of its run: 1 each, until merge_coincident_rows
/// merges the coincident rows of a run into one row that carries their count.
struct ContactGrid {
    CellPacking packing;
    std::vector<uint64_t> cell_keys;     // ascending
    std::vector<uint32_t> cell_runs;     // runs of cell c: cell_runs[c] to cell_runs[c + 1] - 1
    std::vector<uint32_t> run_rows;      // points of run r: rows run_rows[r] to run_rows[r + 1] - 1
    std::vector<uint32_t> run_ends;      // rows in use of run r: run_rows[r] to run_ends[r] - 1
    std::vector<uint8_t> run_collapsed;  // whether the coincident rows of run r are merged
    std::vector<int32_t> run_regions;    // region index of each run, ascending within a cell
    std::vector<ContactRow> rows;
};

/// The grid of the points whose `region_of_point` is 0 or more and whose coordinates are all
/// finite, for contacts at squared distances below `radius_sq` (an infinite bound puts every
/// point into one cell). No such point gives an empty grid.
ContactGrid build_contact_grid(const std::vector<Point3f>& points,
                               const std::vector<int32_t>& region_of_point, float radius_sq);

/// Merges the rows of `run` that lie at exactly the same position into one row each, whose count
/// adds theirs, and moves its run_ends entry down to the rows still in use; the order of the
/// rows changes. Does nothing to a run already merged or of fewer rows than is worth it.
/// Every squared distance from a merged row is that of each of its points, so a count weighted
/// by the rows' counts is the count over the points.
void merge_coincident_rows(ContactGrid& grid, uint32_t run);

}  // namespace vanto::brennic
