#pragma once

// The building blocks of leftover reassignment, shared by the grower's in-chunk passes and both
// forms of reassign_leftover_points. They work on cloud ids; the `Labels` type tells and sets the
// region of a point:
//   uint32_t region_of(uint32_t id) const;        // kNoRegion when the point is in none
//   void assign(uint32_t id, uint32_t region);

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/flat_id_map.hpp"
#include "common/geometry.hpp"
#include "common/point_cloud.hpp"
#include "common/stamp_set.hpp"
#include "tamsel/components.hpp"
#include "tamsel/leftover_neighbourhoods.hpp"
#include "tamsel/region.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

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
          regions_(regions),
          labels_(labels),
          params_(params),
          limit_(plane_distance_limit(params)),
          neighbourhoods_(cloud, tree, labels, regions.size(), search_radius_sq(params),
                          params.search_radius_approx, threads),
          candidate_set_(regions.size()),
          touched_set_(regions.size()) {}

    /// The grower's passes: small groups join whole, then single points (plane distance below L).
    void run_in_chunk(std::vector<uint32_t>& leftovers) {
        if (leftovers.empty() || regions_.empty()) return;  // no region: nothing can join
        join_small_components(leftovers);
        if (!leftovers.empty()) join_points(leftovers, /*inclusive=*/false);
    }

    /// The passes of reassign_leftover_points: the points of every group join one by one, then
    /// single points (plane distance at most L).
    void run_reassignment(std::vector<uint32_t>& leftovers) {
        if (leftovers.empty() || regions_.empty()) return;
        join_component_points(leftovers);
        if (!leftovers.empty()) join_points(leftovers, /*inclusive=*/true);
    }

  private:
    // Every component of fewer than `tau` points joins, whole, the candidate region with the
    // least mean plane distance (held as a float), when that mean is at most L.
    void join_small_components(std::vector<uint32_t>& leftovers) {
        const std::vector<std::vector<uint32_t>> components =
            split_connected_components(cloud_, leftovers, length_unit(params_));
        std::size_t q = start_component_queries(
            components, [this](std::size_t size) { return size < params_.tau; });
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
        std::size_t q = start_component_queries(components, [](std::size_t) { return true; });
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
    // point lies below L (at most L when `inclusive`) from that region's plane. A point that joins
    // is a labelled neighbour for the points after it; no region is refit.
    void join_points(std::vector<uint32_t>& leftovers, bool inclusive) {
        const double unit_sq = std::max(double(search_radius_sq(params_)), 1e-8);
        const double unit_plane = std::max(limit_, 1e-8);
        neighbourhoods_.start(&leftovers);
        for (std::size_t q = 0; q < leftovers.size(); ++q) {
            const uint32_t p = leftovers[q];
            // The neighbours come unsorted: keeping the lowest score and, among equal scores,
            // the nearest neighbour picks what a walk by increasing distance that replaces the
            // best only on a strictly lower score picks. Of a region labelled at search time only
            // its first and its nearest neighbour can be picked.
            uint32_t best = kNoRegion;
            double best_score = 0.0, best_distance = 0.0;
            float best_sq = 0.f;
            const auto [first, last] = neighbourhoods_.of(q);
            for (const LeftoverNeighbour* nb = first; nb != last; ++nb) {
                const uint32_t r = nb->labelled ? nb->value : labels_.region_of(nb->value);
                if (r == kNoRegion) continue;
                const double d = plane_distance(p, r);
                const double score = nb->dist_sq / unit_sq + d / unit_plane;
                if (best == kNoRegion || score < best_score ||
                    (score == best_score && nb->dist_sq < best_sq)) {
                    best = r;
                    best_score = score;
                    best_distance = d;
                    best_sq = nb->dist_sq;
                }
            }
            if (best != kNoRegion &&
                (inclusive ? best_distance <= limit_ : best_distance < limit_)) {
                join(p, best);
            }
        }
        drop_labelled(leftovers);
    }

    // Starts the walk over the neighbourhoods of the points of every component that `takes`
    // (by its size), components and points in order; returns the first query index.
    template <class Takes>
    std::size_t start_component_queries(const std::vector<std::vector<uint32_t>>& components,
                                        Takes takes) {
        queries_.clear();
        for (const std::vector<uint32_t>& component : components) {
            if (takes(component.size())) {
                queries_.insert(queries_.end(), component.begin(), component.end());
            }
        }
        neighbourhoods_.start(&queries_);
        return 0;
    }

    // The regions of the labelled neighbours of all points of `component`, each once, in the
    // order the searches first visit them; `q` is the query index of its first point and moves
    // past its last.
    void collect_candidates(const std::vector<uint32_t>& component, std::size_t& q) {
        candidates_.clear();
        candidate_set_.clear();
        for (std::size_t k = 0; k < component.size(); ++k, ++q) {
            const auto [first, last] = neighbourhoods_.of(q);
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
    std::vector<Region>& regions_;
    Labels& labels_;
    const GrowParams& params_;
    const double limit_;
    LeftoverNeighbourhoods<Labels> neighbourhoods_;
    std::vector<uint32_t> queries_;  // of the component pass, in its order
    std::vector<uint32_t> candidates_;
    StampSet candidate_set_;
    std::vector<uint32_t> touched_;
    StampSet touched_set_;
};

}  // namespace vanto::tamsel
