#include "brennic/contact_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/bounding_box.hpp"
#include "common/cell_key.hpp"
#include "common/radix_sort.hpp"

namespace vanto::brennic {
namespace {

// Widest key field: three fit into 64 bits, and a span of 2^21 cells is far beyond any scan.
constexpr unsigned kMaxFieldBits = 21;

// How many points ahead of the one copied into its row the next is fetched.
constexpr std::size_t kGatherAhead = 16;

// A point on its way to its row: the key of its cell, its index in the cloud and its region.
struct Entry {
    uint64_t key;
    uint32_t point;
    int32_t region;
};

unsigned bit_width(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

bool in_grid(const std::vector<Point3f>& points, const std::vector<int32_t>& region_of_point,
             std::size_t i) {
    return region_of_point[i] >= 0 && is_finite(points[i]);
}

// The packing of the cells from `lowest` to `highest` on each axis; sets `bits` to the bits of
// its three fields. Field value 0 is the cell below the lowest one, and each field holds one cell
// more than the highest: the neighbours of occupied cells wrap around only when a field is at
// its widest.
CellPacking packing_between(const int64_t lowest[3], const int64_t highest[3], unsigned& bits) {
    CellPacking packing;
    bits = 0;
    for (int a = 2; a >= 0; --a) {
        packing.origin[a] = static_cast<uint64_t>(lowest[a]) - 1;
        const uint64_t span = static_cast<uint64_t>(highest[a]) - packing.origin[a];
        const unsigned width = std::min(kMaxFieldBits, bit_width(span + 1));
        packing.mask[a] = (uint64_t{1} << width) - 1;
        packing.shift[a] = bits;
        bits += width;
    }
    return packing;
}

// Fills the cells and runs of `grid` from the `entries` sorted by key, whose order within each
// cell it changes to that of the rows: by region, cut into runs.
void split_cells(std::vector<Entry>& entries, ContactGrid& grid) {
    const auto by_region = [](const Entry& a, const Entry& b) { return a.region < b.region; };
    const std::size_t count = entries.size();
    for (std::size_t first = 0; first < count;) {
        std::size_t last = first + 1;
        while (last < count && entries[last].key == entries[first].key) ++last;
        grid.cell_keys.push_back(entries[first].key);
        grid.cell_runs.push_back(static_cast<uint32_t>(grid.run_regions.size()));
        const auto begin = entries.begin() + first, end = entries.begin() + last;
        if (!std::is_sorted(begin, end, by_region)) std::sort(begin, end, by_region);
        for (auto entry = begin; entry != end; ++entry) {
            if (entry == begin || entry->region != grid.run_regions.back()) {
                grid.run_rows.push_back(static_cast<uint32_t>(entry - entries.begin()));
                grid.run_regions.push_back(entry->region);
            }
        }
        first = last;
    }
    grid.cell_runs.push_back(static_cast<uint32_t>(grid.run_regions.size()));
    grid.run_ends.assign(grid.run_rows.begin() + 1, grid.run_rows.end());
    grid.run_ends.push_back(static_cast<uint32_t>(count));
    grid.run_rows.push_back(static_cast<uint32_t>(count));
    grid.run_collapsed.assign(grid.run_regions.size(), 0);
}

}  // namespace

ContactGrid build_contact_grid(const std::vector<Point3f>& points,
                               const std::vector<int32_t>& region_of_point, float radius_sq) {
    ContactGrid grid;
    // Points in contact are less than the radius apart on each axis, up to the rounding of the
    // float squared distance (a few parts in 1e7); an edge 1e-4 longer keeps them in neighbouring
    // cells whatever the rounding of the products below.
    const double inv_edge = 1.0 / (std::sqrt(static_cast<double>(radius_sq)) * 1.0001);
    const auto cell_of = [inv_edge](const Point3f& p, int64_t cell[3]) {
        cell[0] = cell_coordinate(inv_edge * p.x);
        cell[1] = cell_coordinate(inv_edge * p.y);
        cell[2] = cell_coordinate(inv_edge * p.z);
    };

    std::size_t count = 0;
    BoundingBox box;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!in_grid(points, region_of_point, i)) continue;
        ++count;
        box.include(points[i]);
    }
    if (count == 0) return grid;

    int64_t lowest[3], highest[3];
    cell_of({box.lo[0], box.lo[1], box.lo[2]}, lowest);
    cell_of({box.hi[0], box.hi[1], box.hi[2]}, highest);
    unsigned bits = 0;
    const CellPacking& packing = grid.packing = packing_between(lowest, highest, bits);

    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!in_grid(points, region_of_point, i)) continue;
        int64_t cell[3];
        cell_of(points[i], cell);
        entries.push_back(Entry{packing.pack(cell), static_cast<uint32_t>(i), region_of_point[i]});
    }
    radix_sort(entries, 0, bits, [](const Entry& e) { return e.key; });

    split_cells(entries, grid);
    grid.rows.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        // The points are read in cell order, far apart in the cloud: fetch them ahead of use.
        if (k + kGatherAhead < count) __builtin_prefetch(&points[entries[k + kGatherAhead].point]);
        const Point3f& p = points[entries[k].point];
        grid.rows[k] = ContactRow{p.x, p.y, p.z, 1};
    }
    return grid;
}

void merge_coincident_rows(ContactGrid& grid, uint32_t run) {
    // Runs this short cost no more to compare point by point than to sort.
    constexpr uint32_t kMinRows = 16;
    const uint32_t first = grid.run_rows[run], last = grid.run_rows[run + 1];
    if (grid.run_collapsed[run] || last - first < kMinRows) return;
    grid.run_collapsed[run] = 1;
    // Float comparison: -0 and +0 merge, and give the same squared distances.
    const auto before = [](const ContactRow& a, const ContactRow& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    };
    ContactRow* const rows = grid.rows.data();
    std::sort(rows + first, rows + last, before);
    uint32_t end = first;
    for (uint32_t k = first; k < last; ++k) {
        if (end > first && !before(rows[end - 1], rows[k])) {
            rows[end - 1].count += rows[k].count;
        } else {
            rows[end++] = rows[k];
        }
    }
    grid.run_ends[run] = end;
}

}  // namespace vanto::brennic
