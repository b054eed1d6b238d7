/*
 * Computes one normal per listed point by handing the tree, the ids and a grouping of their
 * coincident positions to estimate_normals_per_position, which writes each result through the slot
 * callback. The single-thread overload groups the given ids itself, the stored variant reuses the
 * tree's own grouping and storage order, and the threaded overload cuts the ids into slices and
 * runs the single-thread path on each.
 */
#include "tamsel/point_normals.hpp"

#include <algorithm>

#include "common/geometry.hpp"
#include "common/normals_per_position.hpp"
#include "common/thread_team.hpp"

namespace vanto::tamsel {
namespace {

// The normals of the points `ids`, grouped by position in `groups`.
std::vector<Point3f> normals_of(const PointCloud& cloud, const PointCloudKdTree& tree,
                                const std::vector<uint32_t>& ids, const CoincidentGroups& groups,
                                float radius_sq) {
    std::vector<Point3f> normals(ids.size());
    estimate_normals_per_position(
        tree, cloud.points, ids, groups, radius_sq,
        [&](std::size_t k) -> Point3f& { return normals[k]; },
        [](const NeighbourhoodScatter& around, Point3f& normal) {
            // The normal comes straight from the scatter of the point's neighbourhood.
            normal = scatter_normal(around);
            return true;
        });
    return normals;
}

}  // namespace

std::vector<Point3f> compute_point_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& ids, float radius_sq) {
    return normals_of(cloud, tree, ids, CoincidentGroups(tree, cloud.points, ids), radius_sq);
}

std::vector<Point3f> compute_stored_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                            float radius_sq) {
    return normals_of(cloud, tree, tree.storage_ids(), tree.coincident(), radius_sq);
}

std::vector<Point3f> compute_point_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& ids, float radius_sq,
                                           unsigned threads) {
    // Zero or one thread goes to the serial path, which also keeps the slice size below from
    // dividing by zero.
    if (threads <= 1) return compute_point_normals(cloud, tree, ids, radius_sq);
    std::vector<Point3f> normals(ids.size());
    // A few slices a thread, so that a slow one does not hold the others up.
    const std::size_t slice = ids.size() / (4 * std::size_t{threads}) + 1;
    // With 1000 ids on 4 threads, slice = 1000 / 16 + 1 = 63; the +1 keeps a slice at least one id
    // long when there are fewer ids than 4 per thread.
    for_each_block(ids.size(), slice, threads, [&](unsigned, std::size_t begin, std::size_t end) {
        // Each slice groups coincident points among its own ids only.
        const std::vector<uint32_t> part_ids(ids.begin() + begin, ids.begin() + end);
        const std::vector<Point3f> part = compute_point_normals(cloud, tree, part_ids, radius_sq);
        // Every block writes its own disjoint range of `normals`, so the threads need no lock.
        std::copy(part.begin(), part.end(), normals.begin() + begin);
    });
    return normals;
}

}  // namespace vanto::tamsel
