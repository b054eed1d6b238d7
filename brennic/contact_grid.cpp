#include "brennic/contact_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/cell_key.hpp"

namespace vanto::brennic {
namespace {

// Widest key field: three fit into 64 bits, and a span of 2^21 cells is far beyond any scan.
constexpr unsigned kMaxFieldBits = 21;

// Bits of the keys sorted in one counting pass.
constexpr unsigned kDigitBits = 11;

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

// Sorts `entries` by the low `bits` bits of their keys, stably: one counting pass per digit, the
// counts of all digits taken in one read.
void radix_sort(std::vector<Entry>& entries, unsigned bits) {
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    const unsigned digits = (bits + kDigitBits - 1) / kDigitBits;
    const auto digit = [](const Entry& e, unsigned d) {
        return static_cast<std::size_t>(e.key >> (d * kDigitBits)) & (kBuckets - 1);
    };
    std::vector<uint32_t> start(digits * kBuckets, 0);
    for (const Entry& e : entries) {
        for (unsigned d = 0; d < digits; ++d) ++start[d * kBuckets + digit(e, d)];
    }
    std::vector<Entry> sorted(entries.size());
    for (unsigned d = 0; d < digits; ++d) {
        uint32_t* bucket = start.data() + d * kBuckets;
        uint32_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const uint32_t count = bucket[b];
            bucket[b] = sum;
            sum += count;
        }
        for (const Entry& e : entries) sorted[bucket[digit(e, d)]++] = e;
        entries.swap(sorted);
    }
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

// Fills the cells and runs of `grid`, whose rows are those of the `entries` sorted by key: the
// rows of each cell are ordered by region and cut into runs.
void split_cells(const std::vector<Entry>& entries, ContactGrid& grid) {
    const auto by_region = [](const GridRow& a, const GridRow& b) { return a.region < b.region; };
    const std::size_t count = entries.size();
    for (std::size_t first = 0; first < count;) {
        std::size_t last = first + 1;
        while (last < count && entries[last].key == entries[first].key) ++last;
        grid.cell_keys.push_back(entries[first].key);
        grid.cell_runs.push_back(static_cast<uint32_t>(grid.run_regions.size()));
        const auto begin = grid.rows.begin() + first, end = grid.rows.begin() + last;
        if (!std::is_sorted(begin, end, by_region)) std::sort(begin, end, by_region);
        for (auto row = begin; row != end; ++row) {
            if (row != begin && row->region == (row - 1)->region) continue;
            grid.run_rows.push_back(static_cast<uint32_t>(row - grid.rows.begin()));
            grid.run_regions.push_back(row->region);
        }
        first = last;
    }
    grid.cell_runs.push_back(static_cast<uint32_t>(grid.run_regions.size()));
    grid.run_rows.push_back(static_cast<uint32_t>(count));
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
    Point3f lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
               std::numeric_limits<float>::max()};
    Point3f hi{-lo.x, -lo.y, -lo.z};
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!in_grid(points, region_of_point, i)) continue;
        const Point3f& p = points[i];
        ++count;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    if (count == 0) return grid;

    int64_t lowest[3], highest[3];
    cell_of(lo, lowest);
    cell_of(hi, highest);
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
    radix_sort(entries, bits);

    grid.rows.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        // The points are read in cell order, far apart in the cloud: fetch them ahead of use.
        if (k + kGatherAhead < count) __builtin_prefetch(&points[entries[k + kGatherAhead].point]);
        const Point3f& p = points[entries[k].point];
        grid.rows[k] = GridRow{p.x, p.y, p.z, entries[k].region};
    }
    split_cells(entries, grid);
    return grid;
}

}  // namespace vanto::brennic
