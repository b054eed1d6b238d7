#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/point_cloud.hpp"
#include "tamsel/progress_state.hpp"
#include "tamsel/region.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// Receives the grower's state after every attempt and once at the end; may be empty.
using GrowReporter = std::function<void(const TamselRuntime&)>;

/// The normals of the chunk's points for the "compute" mode, aligned with `chunk_points`: entry k
/// is the normal of chunk_points[k] from the points of the whole cloud whose squared distance to
/// it is below `radius_sq`; (0,0,1) where fewer than 3 such points exist.
std::vector<Point3f> compute_chunk_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& chunk_points,
                                           float radius_sq);

/// Grows planar regions from random seeds among `chunk_points` (cloud ids, overlap included) until
/// they run out or the rolling failure rate reaches `failrate_threshold`, then hands the leftovers
/// to the in-chunk passes. Normals come from `chunk_normals` (aligned with `chunk_points`) when
/// given, else from `cloud.normals`. `storage_positions` is tree.storage_positions() over the
/// cloud. An empty chunk makes no attempt and reports once.
ChunkGrowResult grow_regions_in_chunk(const PointCloud& cloud, const PointCloudKdTree& tree,
                                      const std::vector<uint32_t>& storage_positions,
                                      const std::vector<uint32_t>& chunk_points, GrowParams params,
                                      const GrowReporter& reporter,
                                      const std::vector<Point3f>* chunk_normals);

/// True when a region may grow from cloud point `seed`: gating is off, or at least
/// `seed_min_neighbors` points lie within squared distance search_radius_sq and their scatter about
/// the seed is planar enough and scattered little enough. `buffer` is the caller's search buffer.
bool passes_seed_gating(uint32_t seed, const PointCloud& cloud, const PointCloudKdTree& tree,
                        const GrowParams& params, std::vector<Neighbor>& buffer);

/// True when point `q` with normal `m` may join `region`: its normal agrees with the region's
/// within a tolerance that narrows from `cos_alpha` at the centroid to 1 at `max_dist_from_cent`,
/// and its plane distance is at most plane_distance_limit(params). NaN rejects.
bool accepts_candidate(const Region& region, const Point3f& q, const Point3f& m,
                       const GrowParams& params, float cos_alpha);

/// The next refit size: max(ceil(current * multiplier), current + 1), saturated at 2^32 - 1. A
/// NaN, negative or small multiplier gives current + 1; an infinite or huge one the saturation.
uint32_t next_refit_size(uint32_t current, float multiplier);

}  // namespace vanto::tamsel
