#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cell_key.hpp"
#include "features/cell_number_table.hpp"

namespace vanto::features {

/// The cell of the point (x, y, z) at inverse cell size `inv_s`: floor of each coordinate times
/// `inv_s`, taken of the exact double product. NaN gives coordinate 0 and values beyond the
/// integer range saturate (cell_coordinate).
inline CellKey cell_of(float x, float y, float z, float inv_s) {
    const double w = inv_s;
    return {cell_coordinate(x * w), cell_coordinate(y * w), cell_coordinate(z * w)};
}

/// CellKeyHash of the cell of (x, y, z) at inverse cell size `inv_s` (cell_of), zero-extended:
/// always below 2^32.
inline uint64_t voxel_key(float x, float y, float z, float inv_s) {
    return CellKeyHash::hash32(cell_of(x, y, z, inv_s));
}

/// Lexicographic (x, then y, then z) order of cell keys: the order in which a query visits cells.
inline bool cell_before(const CellKey& a, const CellKey& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

/// A sparse grid of cubic cells, each holding the ids of the points that fall into it in
/// ascending order.
///
/// The point lists lie back to back in one array, the cells numbered in lexicographic key order,
/// so that the cells of one neighbourhood are close in memory and the cells inside any box can be
/// walked in order without a hash lookup per cell. The index keeps the inverse cell size it was
/// built with (inv_s), to check the points and voxel size a query is given, but not the points
/// themselves; it is never changed after it is built.
class VoxelHashIndex {
  public:
    /// Entries [begin, end) of `ids()` hold the points of one cell.
    struct Span {
        uint32_t begin = 0;
        uint32_t end = 0;
    };

    /// An index over nothing: no cells.
    VoxelHashIndex() = default;

    /// Number of cells that hold at least one point.
    std::size_t num_cells() const { return keys_.size(); }

    /// Number of points indexed: the ids run from 0 to num_points() - 1.
    std::size_t num_points() const { return ids_.size(); }

    /// Key of cell `c`; cells are numbered in lexicographic key order.
    const CellKey& key(uint32_t c) const { return keys_[c]; }

    /// Entries of cell `c`.
    Span span(uint32_t c) const { return {offsets_[c], offsets_[c + 1]}; }

    /// The cell whose span holds entry `entry` of `ids()`, which must be below num_points().
    uint32_t cell_of_entry(uint32_t entry) const {
        return static_cast<uint32_t>(std::upper_bound(offsets_.begin(), offsets_.end(), entry) -
                                     offsets_.begin() - 1);
    }

    /// Number of the cell with `key`, or CellNumberTable::kNoCell when no point lies in it.
    uint32_t find(const CellKey& key) const { return table_.find(key, keys_.data()); }

    /// The first cell whose key is not before `key` in lexicographic order (num_cells() if none).
    uint32_t lower_bound(const CellKey& key) const;

    /// Throws a runtime error unless the point (x, y, z), read for an entry of cell `c`, falls
    /// into that cell by cell_of at the index's inverse cell size: the point a query reads for an
    /// entry is then not the one the index was built from.
    void check_entry_point(uint32_t c, float x, float y, float z) const {
        if (!(cell_of(x, y, z, inv_s_) == keys_[c])) throw_built_from_other_points();
    }

    /// The point ids of all cells, cell after cell.
    const std::vector<uint32_t>& ids() const { return ids_; }

    /// The inverse cell size the index was built with (0 for an index that was never built).
    float inv_s() const { return inv_s_; }

    /// Whether `voxel_size` is the index's cell size: voxel_size x inv_s is 1 up to the float
    /// rounding of either value, or an infinite size goes with inv_s 0.
    bool has_voxel_size(float voxel_size) const;

    /// Throws the runtime error of an index given other points than the ones it was built from.
    [[noreturn]] static void throw_built_from_other_points();

  private:
    friend VoxelHashIndex build_voxel_index(const float* rows, uint32_t n, float inv_s,
                                            unsigned threads);

    std::vector<CellKey> keys_;
    std::vector<uint32_t> offsets_;  // cell c holds ids_[offsets_[c], offsets_[c + 1])
    std::vector<uint32_t> ids_;
    CellNumberIndex table_;
    float inv_s_ = 0.f;
};

/// Indexes the `n` packed rows x, y, z of `rows` at inverse cell size `inv_s`: point i goes into
/// the cell cell_of(row i, inv_s). No rows give an index without cells. Built by a team of up to
/// `threads` threads, the calling one among them; the index does not depend on its size.
VoxelHashIndex build_voxel_index(const float* rows, uint32_t n, float inv_s, unsigned threads);

}  // namespace vanto::features
