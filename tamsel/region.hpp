#pragma once

#include <cstdint>
#include <vector>

#include "common/flat_id_map.hpp"
#include "common/point_cloud.hpp"

namespace vanto::tamsel {

/// A planar region: a point of its plane, the plane's normal (sign as solved) and its members
/// (cloud point ids, each at most once, in no meaningful order).
struct Region {
    Point3f centroid;
    Point3f normal;
    std::vector<uint32_t> members;
};

/// The region index of a point that is in none.
inline constexpr uint32_t kNoRegion = UINT32_MAX;

/// What the grower of one chunk hands back.
struct ChunkGrowResult {
    std::vector<Region> regions;       // in the order they were retained
    FlatIdMap point_to_region;         // member id -> index in regions
    std::vector<uint32_t> unassigned;  // chunk points in no region
};

/// The plane of a region: a point of it and its normal (sign as solved).
struct RegionPlane {
    Point3f centroid;
    Point3f normal;
};

/// What the reconciliation needs of a finished chunk: the plane of each of its regions, in their
/// order, and the region index of each of the chunk's points (kNoRegion for a point in none),
/// four bytes a point where a hash map would take some forty.
struct ChunkLabelling {
    std::vector<RegionPlane> planes;
    std::vector<uint32_t> region_of_point;  // aligned with the chunk's points
};

/// The labelling of `result` over the chunk's `points` (which hold every point of the result);
/// releases `result`.
ChunkLabelling chunk_labelling(const std::vector<uint32_t>& points, ChunkGrowResult&& result);

/// Replaces the region's centroid and normal by the principal-component fit of its members
/// (normal = e0 exactly as solved); no members give centroid (0,0,0) and normal (0,0,1).
void refit_region_plane(Region& region, const PointCloud& cloud);

/// True when the mean of |(p - centroid) . normal| over the members, divided by
/// max(length_unit, 1e-8), is at most `mean_limit`; a region without members is not fit.
bool region_fit_ok(const Region& region, const PointCloud& cloud, float length_unit,
                   float mean_limit);

}  // namespace vanto::tamsel
