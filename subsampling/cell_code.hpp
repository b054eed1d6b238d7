#pragma once

#include <array>
#include <cstdint>

namespace vanto::subsampling {

/// Cells along an axis of a block.
constexpr int64_t kBlockEdge = 4;

/// Codes of the cells from 0 to `highest` on each axis, grouped in blocks of 4 x 4 x 4 cells. A
/// block's code packs its coordinates (cell coordinates divided by 4): on each axis their low
/// bits, in a field of at most 19 bits, x most significant. Where a cloud spans more blocks than
/// that, blocks 2^19 apart share a code; they then only add candidates to a search, which tests
/// every distance. A cell's code is its block's code times 64 plus its place in the block, so
/// ascending codes visit the blocks one after another and the cells of a block in place order.
struct CellCoding {
    std::array<int64_t, 3> highest{};
    std::array<uint64_t, 3> mask{};
    std::array<unsigned, 3> shift{};
    /// The width of the cell codes: every code is below 2^bits.
    unsigned bits = 0;

    /// The code of the block with coordinates bx, by, bz.
    uint64_t block_code(int64_t bx, int64_t by, int64_t bz) const {
        return (static_cast<uint64_t>(bx) & mask[0]) << shift[0] |
               (static_cast<uint64_t>(by) & mask[1]) << shift[1] |
               (static_cast<uint64_t>(bz) & mask[2]) << shift[2];
    }

    /// The place of the cell x, y, z (each at least 0) in its block: 16 (x mod 4) + 4 (y mod 4)
    /// + (z mod 4), below 64.
    static unsigned place(int64_t x, int64_t y, int64_t z) {
        return static_cast<unsigned>((x & 3) << 4 | (y & 3) << 2 | (z & 3));
    }

    /// The code of the cell x, y, z (each at least 0).
    uint64_t cell_code(int64_t x, int64_t y, int64_t z) const {
        return block_code(x / kBlockEdge, y / kBlockEdge, z / kBlockEdge) << 6 | place(x, y, z);
    }
};

/// The coding of the cells from 0 to `highest` (each at least 0) on each axis.
CellCoding coding_up_to(const std::array<int64_t, 3>& highest);

}  // namespace vanto::subsampling
