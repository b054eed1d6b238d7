#pragma once

// The growth of one region from its seed, layer by layer, that the chunk grower and the
// interactive grower share: the growing test, the re-test of the members after a refit and the
// refit schedule. The ids a growth works on and the rule of its re-test are each grower's own.

#include <cstdint>
#include <utility>
#include <vector>

#include "common/coincident_groups.hpp"
#include "common/point_cloud.hpp"
#include "common/stamp_set.hpp"
#include "tamsel/region.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// True when point `q` with normal `m` may join `region`: its normal agrees with the region's
/// within a tolerance that narrows from `cos_alpha` at the centroid to 1 at `max_dist_from_cent`,
/// and its plane distance is at most plane_distance_limit(params). NaN rejects.
bool accepts_candidate(const Region& region, const Point3f& q, const Point3f& m,
                       const GrowParams& params, float cos_alpha);

/// How the members of a region are tested again after each refit of its plane.
struct RetestRule {
    bool seed_exempt;          // the seed is not tested again and never leaves the region
    bool nan_distance_passes;  // a member whose plane distance is NaN passes the distance test
};

/// The chunk grower's re-test: every member, the seed included; a NaN plane distance passes.
inline constexpr RetestRule kChunkGrowerRetest{/*seed_exempt=*/false,
                                               /*nan_distance_passes=*/true};

/// The interactive grower's re-test: every member but the seed, with the growing test itself.
inline constexpr RetestRule kSeededGrowerRetest{/*seed_exempt=*/true,
                                                /*nan_distance_passes=*/false};

/// True when member `q` with normal `m` stays in `region` after a refit: it passes the growing
/// test, where `rule` lets a NaN plane distance pass, or it is the seed (`is_seed`) and `rule`
/// exempts the seed.
bool passes_retest(const Region& region, const Point3f& q, const Point3f& m, bool is_seed,
                   RetestRule rule, const GrowParams& params, float cos_alpha);

/// The next refit size: max(ceil(current * multiplier), current + 1), saturated at 2^32 - 1. A
/// NaN, negative or small multiplier gives current + 1; an infinite or huge one the saturation.
uint32_t next_refit_size(uint32_t current, float multiplier);

/// The grow id of a point that is none of a growth's: it is found by the searches but never joins.
inline constexpr uint32_t kNoGrowId = UINT32_MAX;

/// Where in the tree the grow ids open to growth lie, so that the searches skip the subtrees that
/// hold none: the occupancy of the open ids that are not hidden. A growth hides the candidates it
/// has collected in a layer, which no later search of the layer may add again.
class OpenOccupancy {
  public:
    /// `position_of` gives the storage position of each grow id (kNotStored for none); all of
    /// them are open at first.
    OpenOccupancy(const PointCloudKdTree& tree, const std::vector<uint32_t>& position_of);

    void show(uint32_t id) {
        if (position_of_[id] != PointCloudKdTree::kNotStored) occupied_.add(position_of_[id]);
    }
    void hide(uint32_t id) {
        if (position_of_[id] != PointCloudKdTree::kNotStored) occupied_.remove(position_of_[id]);
    }
    const TreeOccupancy& occupied() const { return occupied_; }

  private:
    const std::vector<uint32_t>& position_of_;
    TreeOccupancy occupied_;
};

/// Grows regions over a fixed numbering of points, the grow ids: `points` holds the position and
/// normal of every grow id. A growth takes its members from a `Pool`, the grow ids still open to
/// growth, which also maps the tree's storage positions to grow ids and keeps the occupancy of
/// its open ids (erase hides an id, insert shows it):
///   uint32_t id_at(uint32_t storage_position) const;  // kNoGrowId for a point of no grow id
///   bool contains(uint32_t id) const;
///   void erase(uint32_t id);
///   void insert(uint32_t id);
///   OpenOccupancy& occupancy();
/// The buffers are sized once, for every grow id, and kept from one region to the next.
/// `coincident` groups the grow ids (entries of `points.points`) by the point they lie at.
class LayerGrowth {
  public:
    LayerGrowth(const PointCloud& points, const PointCloudKdTree& tree, const GrowParams& params,
                RetestRule rule, const CoincidentGroups& coincident);

    /// Grows `region` from grow id `seed`, which `pool` no longer holds. The plane starts as the
    /// seed's position and normal and stays fixed within a layer: each layer takes the open ids
    /// around the previous one that pass the growing test. After a layer that brings the member
    /// count to the refit size, the plane is refit and the members are tested again (`rule`);
    /// those that fail go back to `pool` but their neighbourhoods are still searched in the next
    /// layer.
    /// `region.members` ends with the members in the order they joined.
    template <class Pool>
    void grow(uint32_t seed, Pool& pool, Region& region);

  private:
    template <class Pool>
    void retest_members(uint32_t seed, Pool& pool, Region& region);

    const PointCloud& points_;
    const PointCloudKdTree& tree_;
    const GrowParams& params_;
    const RetestRule rule_;
    const float cos_alpha_;
    const float radius_sq_;
    const CoincidentGroups& coincident_;
    BasicStampSet<uint8_t> seen_;      // the candidates of the current layer
    BasicStampSet<uint8_t> searched_;  // the first grow id at each point searched in this layer
    std::vector<uint32_t> candidates_, frontier_, next_frontier_;
};

template <class Pool>
void LayerGrowth::grow(uint32_t seed, Pool& pool, Region& region) {
    region.centroid = points_.points[seed];
    region.normal = points_.normals[seed];
    region.members.assign(1, seed);
    frontier_.assign(1, seed);
    uint32_t next_refit = params_.first_refit;
    OpenOccupancy& open = pool.occupancy();
    const auto add_candidate = [&](uint32_t position, float) {
        const uint32_t id = pool.id_at(position);
        if (id != kNoGrowId && pool.contains(id) && seen_.insert(id)) {
            candidates_.push_back(id);
            open.hide(id);
        }
    };
    while (!frontier_.empty()) {
        // Candidates: the open ids around the frontier, each once, in the order the searches
        // first visit them. Only accepted candidates leave the pool, so testing for it here is
        // the same as testing when the candidate's turn comes. Nothing changes while they are
        // collected, so a frontier point where an earlier one lies would add none. Collected
        // candidates are hidden from the searches until the layer ends.
        seen_.clear();
        searched_.clear();
        candidates_.clear();
        for (uint32_t f : frontier_) {
            if (coincident_.groups() && !searched_.insert(coincident_.first(f))) continue;
            tree_.visit_radius(points_.points[f], radius_sq_, open.occupied(), add_candidate,
                               params_.search_radius_approx);
        }
        next_frontier_.clear();
        for (uint32_t c : candidates_) {
            open.show(c);
            if (accepts_candidate(region, points_.points[c], points_.normals[c], params_,
                                  cos_alpha_)) {
                next_frontier_.push_back(c);
                region.members.push_back(c);
                pool.erase(c);
            }
        }
        std::swap(frontier_, next_frontier_);
        if (region.members.size() >= next_refit) {
            next_refit = next_refit_size(next_refit, params_.refit_multiplier);
            refit_region_plane(region, points_);
            retest_members(seed, pool, region);
        }
    }
}

template <class Pool>
void LayerGrowth::retest_members(uint32_t seed, Pool& pool, Region& region) {
    std::vector<uint32_t>& members = region.members;
    std::size_t kept = 0;
    for (uint32_t m : members) {
        if (passes_retest(region, points_.points[m], points_.normals[m], m == seed, rule_, params_,
                          cos_alpha_)) {
            members[kept++] = m;
        } else {
            pool.insert(m);
        }
    }
    members.resize(kept);
}

}  // namespace vanto::tamsel
