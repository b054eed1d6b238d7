#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::tamsel {

/// The normals of the points `ids` of the cloud (a chunk's points, or every stored point) for the
/// "compute" mode, aligned with `ids`: entry k is the normal of ids[k] from the points of the
/// whole cloud whose squared distance to it is below `radius_sq`; (0,0,1) where fewer than 3
/// such points exist.
std::vector<Point3f> compute_point_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& ids, float radius_sq);

/// The same normals on up to `threads` threads, each taking consecutive slices: every normal
/// depends on its own point alone, so the result is the same on any number.
std::vector<Point3f> compute_point_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& ids, float radius_sq,
                                           unsigned threads);

/// The same normals for every point of the tree, aligned with tree.storage_ids(); the tree's own
/// grouping of coincident points spares grouping the list again.
std::vector<Point3f> compute_stored_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                            float radius_sq);

}  // namespace vanto::tamsel
