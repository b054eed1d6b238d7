#include "tamsel/chunk_normals.hpp"

#include <algorithm>

#include "common/geometry.hpp"
#include "common/thread_team.hpp"
#include "tamsel/coincident_entries.hpp"

namespace vanto::tamsel {

std::vector<Point3f> compute_chunk_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& chunk_points,
                                           float radius_sq) {
    const CoincidentEntries coincident(tree, cloud.points, chunk_points);
    std::vector<Point3f> normals(chunk_points.size());
    coincident.fill(normals, [&](std::size_t k) {
        return estimate_point_normal(cloud, tree, chunk_points[k], radius_sq);
    });
    return normals;
}

std::vector<Point3f> compute_chunk_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& chunk_points,
                                           float radius_sq, unsigned threads) {
    if (threads <= 1) return compute_chunk_normals(cloud, tree, chunk_points, radius_sq);
    std::vector<Point3f> normals(chunk_points.size());
    // A few slices a thread, so that a slow one does not hold the others up.
    const std::size_t slice = chunk_points.size() / (4 * std::size_t{threads}) + 1;
    for_each_block(
        chunk_points.size(), slice, threads, [&](unsigned, std::size_t begin, std::size_t end) {
            const std::vector<uint32_t> ids(chunk_points.begin() + begin,
                                            chunk_points.begin() + end);
            const std::vector<Point3f> part = compute_chunk_normals(cloud, tree, ids, radius_sq);
            std::copy(part.begin(), part.end(), normals.begin() + begin);
        });
    return normals;
}

}  // namespace vanto::tamsel
