#include "subsampling/cell_grid.hpp"

#include "common/radix_sort.hpp"

namespace vanto::subsampling {
namespace {

// How many blocks ahead of the one entered its slot is fetched (counted in rows).
constexpr std::size_t kEnterAhead = 32;

// A point on its way to its row: the code of its cell, its shifted coordinates and its index in
// the cloud. The sort carries the coordinates, so that no point is read twice far apart in the
// cloud.
struct Entry {
    uint64_t code;
    float x;
    float y;
    float z;
    uint32_t point;
};

// The coding of every cell that a finite shifted point of a cloud with range `range` falls in.
CellCoding coding_of(const BoundingBox& range, double inv) {
    std::array<int64_t, 3> highest{};
    for (int a = 0; a < 3; ++a) {
        if (!range.empty(a)) highest[a] = cell_coordinate(inv * shifted_extent(range, a));
    }
    return coding_up_to(highest);
}

uint64_t block_of(uint64_t cell_code) { return cell_code >> 6; }

// The number of blocks and of cells of `entries`, sorted by cell code.
std::array<std::size_t, 2> count_blocks_and_cells(const std::vector<Entry>& entries) {
    std::array<std::size_t, 2> counts{};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const bool new_cell = k == 0 || entries[k].code != entries[k - 1].code;
        counts[0] +=
            new_cell && (k == 0 || block_of(entries[k].code) != block_of(entries[k - 1].code));
        counts[1] += new_cell;
    }
    return counts;
}

}  // namespace

CellGrid build_cell_grid(const float* coords, std::size_t n, const BoundingBox& range, double inv) {
    const CellCoding coding = coding_of(range, inv);
    std::vector<Entry> entries;
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point3f s = shifted(coords + 3 * i, range.lo);
        if (!is_finite(s)) continue;
        const CellKey key = cell_key_of(s, inv);
        entries.push_back(
            Entry{coding.cell_code(key.x, key.y, key.z), s.x, s.y, s.z, static_cast<uint32_t>(i)});
    }
    // Stable, so the rows of a cell keep ascending point order.
    radix_sort(entries, 0, coding.bits, [](const Entry& e) { return e.code; });

    const std::size_t count = entries.size();
    const auto [block_count, cell_count] = count_blocks_and_cells(entries);
    CellGrid grid{coding, CellBlockTable(block_count), {}, std::vector<GridRow>(count)};
    grid.cells.reserve(cell_count);
    const auto starts_block = [&](std::size_t k) {
        return k == 0 || block_of(entries[k].code) != block_of(entries[k - 1].code);
    };
    CellBlock block;
    for (std::size_t k = 0; k < count; ++k) {
        // The blocks' slots lie anywhere in the table: fetch them ahead of use.
        if (k + kEnterAhead < count && starts_block(k + kEnterAhead)) {
            grid.blocks.prefetch(CellBlockTable::hash(block_of(entries[k + kEnterAhead].code)));
        }
        const uint64_t code = entries[k].code;
        if (starts_block(k)) {
            if (k > 0) grid.blocks.add(block);
            block = CellBlock{CellBlockTable::hash(block_of(code)), 0,
                              static_cast<uint32_t>(grid.cells.size()), static_cast<uint32_t>(k)};
        }
        if (k == 0 || code != entries[k - 1].code) {
            block.occupied |= uint64_t{1} << (code & 63);
            grid.cells.push_back(RowRange{static_cast<uint32_t>(k), 0});
        }
        grid.cells.back().last = static_cast<uint32_t>(k + 1);
        const Entry& e = entries[k];
        grid.rows[k] = GridRow{e.x, e.y, e.z, e.point};
    }
    if (count > 0) grid.blocks.add(block);
    return grid;
}

}  // namespace vanto::subsampling
