#include "features/voxel_hash_index.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "common/thread_team.hpp"

namespace vanto::features {
namespace {

// The cells are cut, in key order, into slabs of about equal numbers of points, each built on
// its own by one member of a team; more slabs than members keep the members busy alike.
constexpr std::size_t kSlabs = 64;
// Keys sampled to place the slab borders.
constexpr std::size_t kSamples = 4096;
// Fixed blocks of points in which the points are counted and dealt to their slabs, whatever the
// size of the team.
constexpr std::size_t kBlocks = 256;
// The fewest points for which a member of a team is started.
constexpr std::size_t kMinPointsPerMember = std::size_t{1} << 14;

CellKey row_cell(const float* rows, std::size_t i, float inv_s) {
    const float* p = rows + 3 * i;
    return cell_of(p[0], p[1], p[2], inv_s);
}

// The first keys of slabs 1, 2, ...: quantiles of a sample of the keys, each once. Slab s holds
// the keys from border s - 1 (none for slab 0) to before border s.
std::vector<CellKey> slab_borders(const float* rows, std::size_t n, float inv_s) {
    const std::size_t step = std::max<std::size_t>(1, n / kSamples);
    std::vector<CellKey> sample;
    for (std::size_t i = 0; i < n; i += step) sample.push_back(row_cell(rows, i, inv_s));
    std::sort(sample.begin(), sample.end(), cell_before);
    std::vector<CellKey> borders;
    for (std::size_t s = 1; s < kSlabs; ++s) {
        const CellKey& key = sample[s * sample.size() / kSlabs];
        if (borders.empty() || cell_before(borders.back(), key)) borders.push_back(key);
    }
    return borders;
}

// Block b of [0, n) out of kBlocks.
std::size_t block_begin(std::size_t n, std::size_t b) { return n * b / kBlocks; }

// A point dealt to its slab: its row and its id, from which its cell is formed again when the
// slab is built (half the memory of the key itself). Left uninitialised when allocated, so that
// the members of the team, not one thread, first touch the memory of the entries they write.
struct Entry {
    float x, y, z;
    uint32_t id;
};

// The points of each slab, ids ascending, back to back: slab s holds entries[starts[s],
// starts[s + 1]).
struct Slabs {
    std::unique_ptr<Entry[]> entries;
    std::vector<std::size_t> starts;
};

Slabs deal_to_slabs(const float* rows, uint32_t n, float inv_s, const std::vector<CellKey>& borders,
                    unsigned threads) {
    const std::size_t slabs = borders.size() + 1;
    const std::unique_ptr<uint8_t[]> slab_of(new uint8_t[n]);
    std::vector<std::size_t> counts(kBlocks * slabs, 0);  // block-major
    const unsigned team = threads_for(n, kMinPointsPerMember, threads);
    for_each_block(kBlocks, 1, team, [&](unsigned, std::size_t b, std::size_t) {
        std::size_t* count = counts.data() + b * slabs;
        for (std::size_t i = block_begin(n, b); i < block_begin(n, b + 1); ++i) {
            const CellKey key = row_cell(rows, i, inv_s);
            const auto s = static_cast<uint8_t>(
                std::upper_bound(borders.begin(), borders.end(), key, cell_before) -
                borders.begin());
            slab_of[i] = s;
            ++count[s];
        }
    });
    // Each block's first place in each slab: slabs in order, blocks in order within a slab.
    Slabs out;
    out.starts.assign(slabs + 1, 0);
    std::size_t next = 0;
    for (std::size_t s = 0; s < slabs; ++s) {
        out.starts[s] = next;
        for (std::size_t b = 0; b < kBlocks; ++b) {
            const std::size_t c = counts[b * slabs + s];
            counts[b * slabs + s] = next;
            next += c;
        }
    }
    out.starts[slabs] = next;
    out.entries.reset(new Entry[n]);
    for_each_block(kBlocks, 1, team, [&](unsigned, std::size_t b, std::size_t) {
        std::size_t* cursor = counts.data() + b * slabs;
        for (std::size_t i = block_begin(n, b); i < block_begin(n, b + 1); ++i) {
            const float* p = rows + 3 * i;
            out.entries[cursor[slab_of[i]]++] = {p[0], p[1], p[2], static_cast<uint32_t>(i)};
        }
    });
    return out;
}

// The cells of one slab in key order, and for each of its points (in slab order) its cell's rank
// among them.
struct SlabCells {
    std::vector<CellKey> keys;
    std::vector<uint32_t> sizes;  // points per cell
};

// Numbers the cells of the slab's `count` entries in the order they are first met, then ranks
// them in key order; writes each entry's rank into `rank_of` (indexed like the entries).
SlabCells slab_cells(const Entry* entries, std::size_t count, float inv_s, uint32_t* rank_of) {
    struct NumberedKey {
        CellKey key;
        uint32_t cell;
    };
    CellNumberTable table;
    std::vector<NumberedKey> cells;
    for (std::size_t k = 0; k < count; ++k) {
        const CellKey key = cell_of(entries[k].x, entries[k].y, entries[k].z, inv_s);
        const auto next = static_cast<uint32_t>(cells.size());
        const uint32_t c = table.insert(key, next);
        if (c == next) cells.push_back({key, c});
        rank_of[k] = c;
    }
    std::sort(cells.begin(), cells.end(),
              [](const NumberedKey& a, const NumberedKey& b) { return cell_before(a.key, b.key); });
    std::vector<uint32_t> rank(cells.size());
    SlabCells out;
    out.keys.resize(cells.size());
    out.sizes.assign(cells.size(), 0);
    for (uint32_t r = 0; r < cells.size(); ++r) {
        rank[cells[r].cell] = r;
        out.keys[r] = cells[r].key;
    }
    for (std::size_t k = 0; k < count; ++k) {
        rank_of[k] = rank[rank_of[k]];
        ++out.sizes[rank_of[k]];
    }
    return out;
}

}  // namespace

void VoxelHashIndex::throw_built_from_other_points() {
    throw std::runtime_error("voxel_hash was built from other points than positive_coords");
}

uint32_t VoxelHashIndex::lower_bound(const CellKey& key) const {
    return static_cast<uint32_t>(std::lower_bound(keys_.begin(), keys_.end(), key, cell_before) -
                                 keys_.begin());
}

bool VoxelHashIndex::has_voxel_size(float voxel_size) const {
    if (std::isinf(voxel_size)) return inv_s_ == 0.f;  // one cell holds every finite point
    const double product = static_cast<double>(voxel_size) * static_cast<double>(inv_s_);
    return std::fabs(product - 1.0) <= 4.0 * FLT_EPSILON;
}

VoxelHashIndex build_voxel_index(const float* rows, uint32_t n, float inv_s, unsigned threads) {
    VoxelHashIndex index;
    index.inv_s_ = inv_s;
    index.offsets_.assign(1, 0u);
    if (n == 0) return index;

    // The cells of a slab all come before those of the next one in key order, so the slabs'
    // cells and point lists, each built by one member, lie back to back in the index as they
    // are; the ids of a slab are ascending, and so is every list.
    const Slabs slabs = deal_to_slabs(rows, n, inv_s, slab_borders(rows, n, inv_s), threads);
    const std::size_t num_slabs = slabs.starts.size() - 1;
    const unsigned team = threads_for(n, kMinPointsPerMember, threads);
    const std::unique_ptr<uint32_t[]> rank_of(new uint32_t[n]);  // first touched by the slabs
    std::vector<SlabCells> cells(num_slabs);
    for_each_block(num_slabs, 1, team, [&](unsigned, std::size_t s, std::size_t) {
        const std::size_t start = slabs.starts[s];
        cells[s] = slab_cells(slabs.entries.get() + start, slabs.starts[s + 1] - start, inv_s,
                              rank_of.get() + start);
    });

    std::vector<uint32_t> first_cell(cells.size() + 1, 0);
    for (std::size_t s = 0; s < cells.size(); ++s) {
        first_cell[s + 1] = first_cell[s] + static_cast<uint32_t>(cells[s].keys.size());
    }
    const uint32_t num_cells = first_cell.back();
    index.keys_.resize(num_cells);
    index.offsets_.resize(std::size_t{num_cells} + 1);
    index.offsets_[num_cells] = n;
    index.ids_.resize(n);
    index.table_.reserve_for_new(num_cells, threads);
    for_each_block(num_slabs, 1, team, [&](unsigned, std::size_t s, std::size_t) {
        const SlabCells& slab = cells[s];
        const uint32_t base = first_cell[s];
        auto offset = static_cast<uint32_t>(slabs.starts[s]);
        for (uint32_t r = 0; r < slab.keys.size(); ++r) {
            index.keys_[base + r] = slab.keys[r];
            index.offsets_[base + r] = offset;
            offset += slab.sizes[r];
            index.table_.insert_new_concurrently(slab.keys[r], base + r);
        }
        for (std::size_t k = slabs.starts[s]; k < slabs.starts[s + 1]; ++k) {
            index.ids_[index.offsets_[base + rank_of[k]]++] = slabs.entries[k].id;
        }
        // The cursors have moved to the ends of their lists: move them back.
        for (uint32_t r = 0; r < slab.keys.size(); ++r) index.offsets_[base + r] -= slab.sizes[r];
    });
    return index;
}

}  // namespace vanto::features
