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

/// Grows planar regions from random seeds among `chunk_points` (cloud ids, overlap included) until
/// they run out or the rolling failure rate reaches `failrate_threshold`, then hands the leftovers
/// to the in-chunk passes. Normals come from `chunk_normals` (aligned with `chunk_points`) when
/// given, which the grower takes over (they are left empty), else from `cloud.normals`.
/// `storage_positions` is tree.storage_positions() over the cloud. An empty chunk makes no attempt
/// and reports once.
ChunkGrowResult grow_regions_in_chunk(const PointCloud& cloud, const PointCloudKdTree& tree,
                                      const std::vector<uint32_t>& storage_positions,
                                      const std::vector<uint32_t>& chunk_points, GrowParams params,
                                      const GrowReporter& reporter,
                                      std::vector<Point3f>* chunk_normals);

}  // namespace vanto::tamsel
