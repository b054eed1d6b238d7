#pragma once

// The neighbourhoods the leftover passes read, searched ahead in batches on a team of threads.
// A pass asks for them in a fixed order, one query point after the other, and labels only ever
// grow while it runs: a neighbour labelled when its batch is searched keeps its region, so only
// its region is kept, and a neighbour not labelled yet is kept as itself and looked up when its
// entry is read. What a pass reads is thus what a search at its turn would have found.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"
#include "common/stamp_set.hpp"
#include "common/thread_team.hpp"
#include "tamsel/neighbour_choice.hpp"
#include "tamsel/region.hpp"

namespace vanto::tamsel {

/// One neighbour of a query point, in the order of the search's visits. Of the neighbours that
/// have a region at search time only those are kept that NeighbourChoice::RegionFilter keeps for
/// the single-point pass, and the first of each region, which gives the group passes every region
/// met in the order met.
struct LeftoverNeighbour {
    uint32_t value;  // the region when `labelled`, else the point id
    float dist_sq;   // squared distance to the query point
    bool labelled;   // whether the point had a region at search time
};

/// The neighbourhoods of `queries` (cloud ids) in their order, each searched within squared
/// distance `radius_sq` with approximation `eps`; `Labels` tells the region of a point, as in the
/// leftover passes. Batches of kBatch queries are searched on up to `threads` threads.
template <class Labels>
class LeftoverNeighbourhoods {
  public:
    static constexpr std::size_t kBlock = 64;
    static constexpr std::size_t kBatch = 64 * kBlock;

    LeftoverNeighbourhoods(const PointCloud& cloud, const PointCloudKdTree& tree,
                           const Labels& labels, std::size_t num_regions, float radius_sq,
                           float eps, unsigned threads)
        : cloud_(cloud),
          tree_(tree),
          labels_(labels),
          num_regions_(num_regions),
          radius_sq_(radius_sq),
          eps_(eps),
          threads_(std::max(1u, threads)) {}

    /// Starts a walk over the neighbourhoods of `queries`, which must outlive it.
    void start(const std::vector<uint32_t>* queries) {
        queries_ = queries;
        batch_begin_ = batch_end_ = 0;
    }

    /// The neighbours of query `q`; q counts up from 0 by one between calls.
    std::pair<const LeftoverNeighbour*, const LeftoverNeighbour*> of(std::size_t q) {
        if (q >= batch_end_) search_batch(q);
        const Block& block = blocks_[(q - batch_begin_) / kBlock];
        const std::size_t k = (q - batch_begin_) % kBlock;
        const LeftoverNeighbour* base = block.entries.data();
        return {base + block.offsets[k], base + block.offsets[k + 1]};
    }

  private:
    struct Block {
        std::vector<LeftoverNeighbour> entries;
        std::vector<uint32_t> offsets;  // of each query's first entry, and the end
    };
    struct Scratch {
        std::vector<Neighbour> neighbours;
        std::vector<uint32_t> regions;  // of each neighbour at search time
        StampSet seen;
        std::vector<NeighbourChoice::RegionFilter> filters;  // of each region seen
    };

    void search_batch(std::size_t first) {
        batch_begin_ = first;
        batch_end_ = std::min(queries_->size(), first + kBatch);
        const std::size_t n = batch_end_ - batch_begin_;
        blocks_.resize((n + kBlock - 1) / kBlock);
        const unsigned team =
            static_cast<unsigned>(std::min<std::size_t>(threads_, blocks_.size()));
        if (scratch_.size() < team) scratch_.resize(team);
        for_each_block(n, kBlock, team, [&](unsigned slot, std::size_t begin, std::size_t end) {
            fill_block(scratch_[slot], begin, end, blocks_[begin / kBlock]);
        });
    }

    void fill_block(Scratch& s, std::size_t begin, std::size_t end, Block& block) const {
        if (s.filters.size() != num_regions_) {
            s.seen.reset(num_regions_);
            s.filters.assign(num_regions_, NeighbourChoice::RegionFilter());
        }
        block.entries.clear();
        block.offsets.assign(1, 0);
        for (std::size_t q = begin; q < end; ++q) {
            const uint32_t p = (*queries_)[batch_begin_ + q];
            tree_.radius_search(cloud_.points[p], radius_sq_, s.neighbours, eps_);
            s.regions.resize(s.neighbours.size());
            s.seen.clear();
            for (std::size_t i = 0; i < s.neighbours.size(); ++i) {
                const uint32_t r = labels_.region_of(s.neighbours[i].first);
                s.regions[i] = r;
                if (r == kNoRegion) continue;
                const float d = s.neighbours[i].second;
                if (s.seen.insert(r)) {
                    s.filters[r] = NeighbourChoice::RegionFilter(d);
                } else {
                    s.filters[r].note(d);
                }
            }
            s.seen.clear();
            for (std::size_t i = 0; i < s.neighbours.size(); ++i) {
                const auto [id, d] = s.neighbours[i];
                const uint32_t r = s.regions[i];
                if (r == kNoRegion) {
                    block.entries.push_back({id, d, false});
                    continue;
                }
                const bool first = s.seen.insert(r);
                const bool for_choice = s.filters[r].keeps(d, first);
                if (first || for_choice) block.entries.push_back({r, d, true});
            }
            block.offsets.push_back(static_cast<uint32_t>(block.entries.size()));
        }
    }

    const PointCloud& cloud_;
    const PointCloudKdTree& tree_;
    const Labels& labels_;
    const std::size_t num_regions_;
    const float radius_sq_;
    const float eps_;
    const unsigned threads_;
    const std::vector<uint32_t>* queries_ = nullptr;
    std::size_t batch_begin_ = 0, batch_end_ = 0;
    std::vector<Block> blocks_;
    std::vector<Scratch> scratch_;
};

}  // namespace vanto::tamsel
