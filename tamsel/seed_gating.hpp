#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// True when a region may grow from cloud point `seed`: gating is off, or at least
/// `seed_min_neighbors` points lie within squared distance search_radius_sq(params) of it and
/// their scatter about the seed is planar enough and scattered little enough (a NaN ratio fails).
/// `buffer` is the caller's search buffer.
bool passes_seed_gating(uint32_t seed, const PointCloud& cloud, const PointCloudKdTree& tree,
                        const GrowParams& params, std::vector<Neighbour>& buffer);

}  // namespace vanto::tamsel
