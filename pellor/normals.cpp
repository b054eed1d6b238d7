#include "pellor/normals.hpp"

#include "common/geometry.hpp"
#include "pellor/unit_vector.hpp"

namespace vanto::pellor {

void estimate_normals(const std::vector<Point3f>& points, std::vector<Point3f>& normals,
                      const PointCloudKdTree& tree, float r) {
    normals.resize(points.size(), Point3f{0.f, 0.f, 1.f});
    // Each normal depends on its own point alone, so the points are visited in the tree's spatial
    // order, which keeps consecutive searches in cache. Points left out of the tree (non-finite
    // ones) would find no neighbours and keep their entry anyway.
    for (const uint32_t i : tree.storage_ids()) {
        const Point3f& p = points[i];
        // The scatter about p, summed as the search reports the neighbours.
        ScatterSum scatter;
        std::size_t count = 0;
        tree.visit_radius(p, r, [&](uint32_t k, float) {
            const Point3f& q = tree.stored_point(k);
            scatter.add(q.x - p.x, q.y - p.y, q.z - p.z);
            ++count;
        });
        if (count < 3) continue;
        const SymmetricEigen e = solve_symmetric_3x3(scatter.matrix());
        if (e.ok) unit_vector(column(e.vectors, 0), normals[i]);
    }
}

}  // namespace vanto::pellor
