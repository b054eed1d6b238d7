#include "pellor/normals.hpp"

#include "common/geometry.hpp"
#include "common/normals_per_position.hpp"
#include "pellor/settings.hpp"

namespace vanto::pellor {

void estimate_normals(const std::vector<Point3f>& points, std::vector<Point3f>& normals,
                      const PointCloudKdTree& tree, float radius_sq) {
    normals.resize(points.size(), Point3f{0.f, 0.f, 1.f});
    // Each normal depends on its own point alone, so the points are visited in the tree's spatial
    // order, which keeps consecutive searches in cache. Points left out of the tree (non-finite
    // ones) would find no neighbours and keep their entry anyway.
    const std::vector<uint32_t>& ids = tree.storage_ids();
    estimate_normals_per_position(
        tree, points, ids, tree.coincident(), radius_sq,
        [&](std::size_t k) -> Point3f& { return normals[ids[k]]; },
        [](const NeighbourhoodScatter& around, Point3f& normal) {
            if (around.count < 3) return false;
            const SymmetricEigen e = solve_symmetric_3x3(around.sum.matrix());
            return e.ok && unit_vector(column(e.vectors, 0), normal, kMinNormalLength);
        });
}

}  // namespace vanto::pellor
