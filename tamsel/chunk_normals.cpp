#include "tamsel/chunk_normals.hpp"

#include "common/geometry.hpp"
#include "tamsel/coincident_entries.hpp"

namespace vanto::tamsel {

std::vector<Point3f> compute_chunk_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& chunk_points,
                                           float radius_sq) {
    const CoincidentEntries coincident(tree, cloud.points, chunk_points);
    std::vector<Point3f> normals(chunk_points.size());
    for (std::size_t k = 0; k < chunk_points.size(); ++k) {
        const uint32_t first = coincident.first(k);
        normals[k] = first < k ? normals[first]
                               : estimate_point_normal(cloud, tree, chunk_points[k], radius_sq);
    }
    return normals;
}

}  // namespace vanto::tamsel
