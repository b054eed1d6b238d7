#pragma once

#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::pellor {

/// Sizes `normals` to the points (new entries (0,0,1)) and gives every point the unit normal of
/// least scatter of its neighbours: the points whose squared distance to it is below `radius_sq`,
/// itself included. A point with fewer than 3 of them, whose solver does not converge or whose
/// eigenvector is shorter than 1e-8 keeps its entry.
void estimate_normals(const std::vector<Point3f>& points, std::vector<Point3f>& normals,
                      const PointCloudKdTree& tree, float radius_sq);

}  // namespace vanto::pellor
