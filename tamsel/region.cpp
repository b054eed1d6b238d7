/*
 * Fits a plane to a region's members, scores how well the members lie on it, and turns a chunk
 * grower's result into a compact per-point labelling. chunk_labelling copies each region's plane
 * in region order, then looks up each chunk point's region index.
 */
#include "tamsel/region.hpp"

#include <cmath>
#include <utility>

#include "common/geometry.hpp"

namespace vanto::tamsel {

void refit_region_plane(Region& region, const PointCloud& cloud) {
    if (region.members.empty()) {
        region.centroid = {0.f, 0.f, 0.f};
        region.normal = {0.f, 0.f, 1.f};
        return;
    }
    // The normal is column 0 of the solved eigenvectors, with its sign left as solved.
    const CentroidScatter fit = centroid_scatter(cloud.points, region.members);
    region.centroid = fit.centroid;
    region.normal = column(solve_symmetric_3x3(fit.scatter.cast<float>()).vectors, 0);
}

ChunkLabelling chunk_labelling(const std::vector<uint32_t>& points, ChunkGrowResult&& result) {
    // Moving into a local empties `result`, so its storage is freed when this returns.
    const ChunkGrowResult owned = std::move(result);
    ChunkLabelling labelling;
    labelling.planes.reserve(owned.regions.size());
    for (const Region& region : owned.regions) {
        labelling.planes.push_back({region.centroid, region.normal});
    }
    labelling.region_of_point.resize(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        labelling.region_of_point[k] = owned.point_to_region.find(points[k]);  // kNoRegion if none
    }
    return labelling;
}

bool region_fit_ok(const Region& region, const PointCloud& cloud, float length_unit,
                   float mean_limit) {
    if (region.members.empty()) return false;
    double sum = 0.0;
    for (uint32_t id : region.members) {
        sum += std::fabs(signed_plane_distance(cloud.points[id], region.centroid, region.normal));
    }
    const double mean = sum / static_cast<double>(region.members.size());
    // The 1e-8 floor keeps the division finite; e.g. a mean of 0.01 with length_unit 0.02 gives
    // 0.5.
    const double unit = double(length_unit) > 1e-8 ? double(length_unit) : 1e-8;
    return mean / unit <= mean_limit;
}

}  // namespace vanto::tamsel
