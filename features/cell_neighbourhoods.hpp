#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// For every cell of an index, the cells of the index among the 27 within one step of it on
/// each axis (itself included), in lexicographic key order: the only cells that a query of
/// radius at most the cell size can reach from a point of that cell.
class CellNeighbourhoods {
  public:
    /// No cells.
    CellNeighbourhoods() = default;

    /// Finds the neighbourhoods of all cells of `index`, on a team of up to `threads` threads.
    CellNeighbourhoods(const VoxelHashIndex& index, unsigned threads);

    const uint32_t* begin(uint32_t cell) const { return cells_.get() + offsets_[cell]; }
    const uint32_t* end(uint32_t cell) const { return cells_.get() + offsets_[cell + 1]; }

  private:
    std::vector<uint32_t> offsets_;  // cell c's neighbours are cells_[offsets_[c], offsets_[c + 1])
    std::unique_ptr<uint32_t[]> cells_;  // left uninitialised, first touched by the team
};

}  // namespace vanto::features
