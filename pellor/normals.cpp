#include "pellor/normals.hpp"

#include "common/geometry.hpp"
#include "pellor/settings.hpp"

namespace vanto::pellor {

void estimate_normals(const std::vector<Point3f>& points, std::vector<Point3f>& normals,
                      const PointCloudKdTree& tree, float radius_sq) {
    normals.resize(points.size(), Point3f{0.f, 0.f, 1.f});
    // Each normal depends on its own point alone, so the points are visited in the tree's spatial
    // order, which keeps consecutive searches in cache. Points left out of the tree (non-finite
    // ones) would find no neighbours and keep their entry anyway.
    for (const uint32_t i : tree.storage_ids()) {
        const NeighbourhoodScatter around = neighbourhood_scatter(tree, points[i], radius_sq);
        if (around.count < 3) continue;
        const SymmetricEigen e = solve_symmetric_3x3(around.sum.matrix());
        if (e.ok) unit_vector(column(e.vectors, 0), normals[i], kMinNormalLength);
    }
}

}  // namespace vanto::pellor
