#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::tamsel {

/// A planar region: a point of its plane, the plane's normal (sign as solved) and its members
/// (cloud point ids, each at most once, in no meaningful order).
struct Region {
    Point3f centroid;
    Point3f normal;
    std::vector<uint32_t> members;
};

/// What the grower of one chunk hands back.
struct ChunkGrowResult {
    std::vector<Region> regions;                             // in the order they were retained
    std::unordered_map<uint32_t, uint32_t> point_to_region;  // member id -> index in regions
    std::vector<uint32_t> unassigned;                        // chunk points in no region
};

/// Replaces the region's centroid and normal by the principal-component fit of its members
/// (normal = e0 exactly as solved); no members give centroid (0,0,0) and normal (0,0,1).
void refit_region_plane(Region& region, const PointCloud& cloud);

/// True when the mean of |(p - centroid) . normal| over the members, divided by
/// max(length_unit, 1e-8), is at most `mean_limit`; a region without members is not fit.
bool region_fit_ok(const Region& region, const PointCloud& cloud, float length_unit,
                   float mean_limit);

}  // namespace vanto::tamsel
