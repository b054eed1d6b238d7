/*
 * Estimates one normal per entry of `chunk_points`, aligned with it, from the cloud's neighbours
 * within `radius_sq`, filling the vector through `CoincidentEntries` built over the chunk.
 */
#include "tamsel/chunk_normals.hpp"

#include "common/geometry.hpp"
#include "tamsel/coincident_entries.hpp"

namespace vanto::tamsel {

std::vector<Point3f> compute_chunk_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& chunk_points,
                                           float radius_sq) {
    const CoincidentEntries coincident(tree, cloud.points, chunk_points);
    // One slot per entry, repeated ids included, so slot k belongs to chunk_points[k].
    std::vector<Point3f> normals(chunk_points.size());
    coincident.fill(normals, [&](std::size_t k) {
        return estimate_point_normal(cloud, tree, chunk_points[k], radius_sq);
    });
    return normals;
}

}  // namespace vanto::tamsel
