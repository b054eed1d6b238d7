#include "subsampling/cell_grid.hpp"

#include "common/radix_sort.hpp"

namespace vanto::subsampling {
namespace {

// How many rows ahead of a block the block whose slot is fetched starts at the latest.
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

// The number of blocks of `entries`, sorted by block.
std::size_t count_blocks(const std::vector<Entry>& entries) {
    std::size_t blocks = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        blocks += k == 0 || block_of(entries[k].code) != block_of(entries[k - 1].code);
    }
    return blocks;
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
    // By block only, stably: each block's rows are then placed by cell below, in cache, in
    // ascending point order.
    radix_sort(entries, 6, coding.bits - 6, [](const Entry& e) { return e.code; });

    const std::size_t count = entries.size();
    CellGrid grid{coding, CellBlockTable(count_blocks(entries)), {}, std::vector<GridRow>(count)};
    for (std::size_t first = 0, last = 0; first < count; first = last) {
        const uint64_t block_code = block_of(entries[first].code);
        // The number of rows of each place, then the row where the next one goes.
        std::array<uint32_t, 64> next{};
        for (last = first; last < count && block_of(entries[last].code) == block_code; ++last) {
            ++next[entries[last].code & 63];
        }
        // The blocks' slots lie anywhere in the table: fetch the next ones ahead of use.
        if (last + kEnterAhead < count) {
            grid.blocks.prefetch(CellBlockTable::hash(block_of(entries[last + kEnterAhead].code)));
        }
        CellBlock block{CellBlockTable::hash(block_code), 0,
                        static_cast<uint32_t>(grid.cells.size()), static_cast<uint32_t>(first)};
        auto row = static_cast<uint32_t>(first);
        for (unsigned place = 0; place < 64; ++place) {
            const uint32_t size = next[place];
            next[place] = row;
            if (size == 0) continue;
            block.occupied |= uint64_t{1} << place;
            grid.cells.push_back(RowRange{row, row + size});
            row += size;
        }
        for (std::size_t k = first; k < last; ++k) {
            const Entry& e = entries[k];
            grid.rows[next[e.code & 63]++] = GridRow{e.x, e.y, e.z, e.point};
        }
        grid.blocks.add(block);
    }
    return grid;
}

}  // namespace vanto::subsampling
