#pragma once

// The building blocks of leftover reassignment, shared by the grower's in-chunk passes and the
// two forms of reassign_leftover_points, the local one (a chunk's leftovers) and the global one
// (the whole cloud's). They work on cloud ids; the `Labels` type tells and sets the region of a
// point:
//   uint32_t region_of(uint32_t id) const;        // kNoRegion when the point is in none
//   void assign(uint32_t id, uint32_t region);

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/coincident_groups.hpp"
#include "common/flat_id_map.hpp"
#include "common/geometry.hpp"
#include "common/point_cloud.hpp"
#include "common/stamp_set.hpp"
#include "tamsel/components.hpp"
#include "tamsel/leftover_neighbourhoods.hpp"
#include "tamsel/neighbour_choice.hpp"
#include "tamsel/region.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// What the single-point pass does with a leftover whose plane distance to its picked region is
/// exactly the limit L: the grower's pass leaves it out (a point joins below L), the
/// reassignment's takes it in (a point joins at most at L).
enum class AtLimit { kStaysOut, kJoins };

/// Regions of the points that own a dense slot: `slot_of` maps a cloud id to its slot (every
/// point that is or may become labelled has one) and `region_of_slot` holds each slot's region.
struct SlotLabels {
    const FlatIdMap& slot_of;
    std::vector<uint32_t>& region_of_slot;

    uint32_t region_of(uint32_t id) const {
        const uint32_t slot = slot_of.find(id);
        return slot == FlatIdMap::kAbsent ? kNoRegion : region_of_slot[slot];
    }
    void assign(uint32_t id, uint32_t region) { region_of_slot[slot_of.find(id)] = region; }
};

/// The leftover passes over `regions`, with L = plane_distance_limit(params) as the limit of
/// plane distances. Every pass takes the leftover ids, moves those that join a region into its
/// members (and `labels`), and removes them from the leftovers, keeping the others' order. The
/// searches run ahead on up to `threads` threads; the joins, in order, on the calling thread.
template <class Labels>
class LeftoverPasses {
  public:
    LeftoverPasses(const PointCloud& cloud, const PointCloudKdTree& tree,
                   std::vector<Region>& regions, Labels& labels, const GrowParams& params,
                   unsigned threads = 1)
        : cloud_(cloud),
          tree_(tree),
          regions_(regions),
          labels_(labels),
          params_(params),
          limit_(plane_distance_limit(params)),
          unit_sq_(std::max(double(search_radius_sq(params)), 1e-8)),
          unit_plane_(std::max(limit_, 1e-8)),
          neighbourhoods_(cloud, tree, labels, regions.size(), search_radius_sq(params),
                          params.search_radius_approx, threads),
          candidate_set_(regions.size()),
          touched_set_(regions.size()) {}

    /// The grower's passes: small groups join whole, then single points (plane distance below L).
    void run_in_chunk(std::vector<uint32_t>& leftovers) {
        if (leftovers.empty() || regions_.empty()) return;  // no region: nothing can join
        join_small_components(leftovers);
        if (!leftovers.empty()) join_points(leftovers, AtLimit::kStaysOut);
    }

    /// The passes of both forms of reassign_leftover_points, the local and the global: the
    /// points of every group join one by one, then single points (plane distance at most L).
    void run_reassignment(std::vector<uint32_t>& leftovers) {
        if (leftovers.empty() || regions_.empty()) return;
        join_component_points(leftovers);
        if (!leftovers.empty()) join_points(leftovers, AtLimit::kJoins);
    }

    /// Searches from every leftover, also where an earlier one lies: the plain computation that
    /// the searches made once per point must match.
    void search_every_point() { group_coincident_ = false; }

  private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // The search made once for all the leftovers at one point. They lie at the same distance
    // from each plane, so a labelled neighbour weighs the same for each of them, and labels only
    // grow during the pass: the choice takes in each neighbour once, when the search finds it
    // labelled or when it joins later.
    struct SharedSearch {
        uint32_t at;             // the first leftover at the point
        NeighbourChoice choice;  // among the neighbours labelled so far
    };

    // A neighbour that a shared search found unlabelled, offered to that search if it joins.
    struct Waiting {
        uint32_t search;
        uint32_t rank;  // in the search's visiting order
        float dist_sq;
        uint32_t next;  // the next entry of the same neighbour; FlatIdMap::kAbsent after the last
    };

    // Every component of fewer than `tau` points joins, whole, the candidate region with the
    // least mean plane distance (held as a float), when that mean is at most L.
    void join_small_components(std::vector<uint32_t>& leftovers) {
        const std::vector<std::vector<uint32_t>> components =
            split_connected_components(cloud_, leftovers, length_unit(params_));
        start_component_queries(components,
                                [this](std::size_t size) { return size < params_.tau; });
        std::size_t q = 0;
        for (const std::vector<uint32_t>& component : components) {
            if (component.size() >= params_.tau) continue;
            collect_candidates(component, q);
            const auto size = static_cast<float>(component.size());
            uint32_t best = kNoRegion;
            float best_mean = 0.f;
            for (uint32_t r : candidates_) {
                double sum = 0.0;
                for (uint32_t p : component) sum += plane_distance(p, r);
                const double mean = sum / size;
                if (best == kNoRegion || mean < best_mean) {
                    best = r;
                    best_mean = static_cast<float>(mean);
                }
            }
            if (best == kNoRegion || !(best_mean <= limit_)) continue;
            for (uint32_t p : component) join(p, best);
            touch(best);
        }
        refit_touched();
        drop_labelled(leftovers);
    }

    // Every point of every component joins the nearest plane among its component's candidate
    // regions (the first one on ties) when that plane is within L.
    void join_component_points(std::vector<uint32_t>& leftovers) {
        const std::vector<std::vector<uint32_t>> components =
            split_connected_components(cloud_, leftovers, length_unit(params_));
        start_component_queries(components, [](std::size_t) { return true; });
        std::size_t q = 0;
        for (const std::vector<uint32_t>& component : components) {
            collect_candidates(component, q);
            if (candidates_.empty()) continue;
            for (uint32_t p : component) {
                uint32_t best = candidates_[0];
                double best_distance = plane_distance(p, best);
                for (std::size_t k = 1; k < candidates_.size(); ++k) {
                    const double d = plane_distance(p, candidates_[k]);
                    if (d < best_distance) {
                        best = candidates_[k];
                        best_distance = d;
                    }
                }
                if (best_distance <= limit_) {
                    join(p, best);
                    touch(best);
                }
            }
        }
        refit_touched();
        drop_labelled(leftovers);
    }

    // Each leftover, in order, joins the region of its best-scoring labelled neighbour when the
    // point lies below L from that region's plane, or at L when `at_limit` lets it join. A point
    // that joins is a labelled neighbour for the points after it; no region is refit. Where
    // several leftovers lie at one point, the search is made once, for the first of them, and its
    // choice is kept up to date as its neighbours join, so each neighbour is weighed once per
    // point.
    void join_points(std::vector<uint32_t>& leftovers, AtLimit at_limit) {
        const CoincidentGroups coincident = group_coincident_
                                                ? CoincidentGroups(tree_, cloud_.points, leftovers)
                                                : CoincidentGroups();
        std::vector<uint32_t> shared_of(coincident.groups() ? leftovers.size() : 0, kNone);
        std::vector<SharedSearch> searches;  // of the points where several leftovers lie
        for (std::size_t k = 0; k < shared_of.size(); ++k) {
            const uint32_t first = coincident.first(k);
            if (first < k && shared_of[first] == kNone) {
                shared_of[first] = static_cast<uint32_t>(searches.size());
                searches.push_back({leftovers[first], {}});
            }
        }
        // The leftovers with a search of their own, searched ahead.
        queries_.clear();
        for (std::size_t k = 0; k < leftovers.size(); ++k) {
            if (shared_of.empty() || shared_of[coincident.first(k)] == kNone) {
                queries_.push_back(leftovers[k]);
            }
        }
        neighbourhoods_.start(&queries_);
        std::size_t q = 0;
        std::vector<Waiting> waiting;
        FlatIdMap first_waiting;  // of each neighbour that a shared search found unlabelled
        for (std::size_t k = 0; k < leftovers.size(); ++k) {
            const uint32_t p = leftovers[k];
            const uint32_t first = coincident.first(k);
            const uint32_t shared = shared_of.empty() ? kNone : shared_of[first];
            NeighbourChoice own;
            if (shared == kNone) {
                // The neighbourhood keeps, in visiting order, what the choice can pick of each
                // region labelled at search time; ranks count the kept neighbours.
                const auto [first_nb, last_nb] = neighbourhoods_.of(q++);
                uint32_t rank = 0;
                for (const LeftoverNeighbour* nb = first_nb; nb != last_nb; ++nb, ++rank) {
                    const uint32_t r = nb->labelled ? nb->value : labels_.region_of(nb->value);
                    weigh_region(p, r, nb->dist_sq, rank, own);
                }
            } else if (first == k) {
                search_shared(shared, searches[shared], waiting, first_waiting);
            }
            const NeighbourChoice& choice = shared == kNone ? own : searches[shared].choice;
            if (!choice.any()) continue;
            const WeighedNeighbour& best = choice.chosen();
            if (!within_limit(best.distance, at_limit)) continue;
            const uint32_t region = best.region;
            join(p, region);
            // p is now a labelled neighbour of the leftovers after it at every point whose
            // shared search found it.
            for (uint32_t w = first_waiting.find(p); w != FlatIdMap::kAbsent; w = waiting[w].next) {
                SharedSearch& search = searches[waiting[w].search];
                weigh_region(search.at, region, waiting[w].dist_sq, waiting[w].rank, search.choice);
            }
        }
        drop_labelled(leftovers);
    }

    bool within_limit(double distance, AtLimit at_limit) const {
        return at_limit == AtLimit::kJoins ? distance <= limit_ : distance < limit_;
    }

    // Offers a neighbour of leftover p in region r (kNoRegion: none) at squared distance dist_sq.
    void weigh_region(uint32_t p, uint32_t r, float dist_sq, uint32_t rank,
                      NeighbourChoice& choice) {
        if (r == kNoRegion) return;
        const double d = plane_distance(p, r);
        choice.offer({r, dist_sq / unit_sq_ + d / unit_plane_, d, dist_sq, rank});
    }

    // The search of shared search `index` from its point: the neighbours labelled now go into
    // its choice, the others wait in `waiting` (listed per neighbour from `first_waiting`) until
    // they join.
    void search_shared(uint32_t index, SharedSearch& search, std::vector<Waiting>& waiting,
                       FlatIdMap& first_waiting) {
        uint32_t rank = 0;
        tree_.visit_radius(
            cloud_.points[search.at], search_radius_sq(params_),
            [&](uint32_t position, float dist_sq) {
                const uint32_t id = tree_.stored_id(position);
                const uint32_t r = labels_.region_of(id);
                if (r != kNoRegion) {
                    weigh_region(search.at, r, dist_sq, rank, search.choice);
                } else {
                    waiting.push_back({index, rank, dist_sq, first_waiting.find(id)});
                    first_waiting.assign(id, static_cast<uint32_t>(waiting.size() - 1));
                }
                ++rank;
            },
            params_.search_radius_approx);
    }

    // The entries of `component` that search for themselves: the first at each point.
    CoincidentGroups searching(const std::vector<uint32_t>& component) const {
        return group_coincident_ ? CoincidentGroups(tree_, cloud_.points, component)
                                 : CoincidentGroups();
    }

    // Starts the walk over the neighbourhoods of the searching points of every component that
    // `takes` (by its size), components and points in order, from query index 0.
    template <class Takes>
    void start_component_queries(const std::vector<std::vector<uint32_t>>& components,
                                 Takes takes) {
        queries_.clear();
        for (const std::vector<uint32_t>& component : components) {
            if (!takes(component.size())) continue;
            const CoincidentGroups coincident = searching(component);
            for (std::size_t k = 0; k < component.size(); ++k) {
                if (coincident.first(k) == k) queries_.push_back(component[k]);
            }
        }
        neighbourhoods_.start(&queries_);
    }

    // The regions of the labelled neighbours of all points of `component`, each once, in the
    // order the searches first visit them; `q` is the query index of its first searching point
    // and moves past its last.
    void collect_candidates(const std::vector<uint32_t>& component, std::size_t& q) {
        candidates_.clear();
        candidate_set_.clear();
        const CoincidentGroups coincident = searching(component);
        for (std::size_t k = 0; k < component.size(); ++k) {
            if (coincident.first(k) < k) continue;  // it would find the regions found already
            const auto [first, last] = neighbourhoods_.of(q++);
            for (const LeftoverNeighbour* nb = first; nb != last; ++nb) {
                const uint32_t r = nb->labelled ? nb->value : labels_.region_of(nb->value);
                if (r != kNoRegion && candidate_set_.insert(r)) candidates_.push_back(r);
            }
        }
    }

    double plane_distance(uint32_t p, uint32_t r) const {
        const Region& region = regions_[r];
        return std::fabs(signed_plane_distance(cloud_.points[p], region.centroid, region.normal));
    }

    void join(uint32_t p, uint32_t r) {
        regions_[r].members.push_back(p);
        labels_.assign(p, r);
    }

    void touch(uint32_t r) {
        if (touched_set_.insert(r)) touched_.push_back(r);
    }

    void refit_touched() {
        for (uint32_t r : touched_) refit_region_plane(regions_[r], cloud_);
        touched_.clear();
        touched_set_.clear();
    }

    void drop_labelled(std::vector<uint32_t>& leftovers) const {
        leftovers.erase(
            std::remove_if(leftovers.begin(), leftovers.end(),
                           [this](uint32_t p) { return labels_.region_of(p) != kNoRegion; }),
            leftovers.end());
    }

    const PointCloud& cloud_;
    const PointCloudKdTree& tree_;
    std::vector<Region>& regions_;
    Labels& labels_;
    const GrowParams& params_;
    const double limit_;
    const double unit_sq_;     // divides a squared neighbour distance in a score
    const double unit_plane_;  // divides a plane distance in a score
    bool group_coincident_ = true;
    LeftoverNeighbourhoods<Labels> neighbourhoods_;
    std::vector<uint32_t> queries_;  // of the pass under way, in its order
    std::vector<uint32_t> candidates_;
    StampSet candidate_set_;
    std::vector<uint32_t> touched_;
    StampSet touched_set_;
};

}  // namespace vanto::tamsel
