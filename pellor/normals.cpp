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
    // A point coinciding with an earlier stored one would repeat that one's search exactly, so it
    // takes over that outcome: written when the earlier normal was written, else kept as is.
    std::vector<uint8_t> written(tree.has_coincident_points() ? tree.size() : 0, 0);
    const std::vector<uint32_t>& ids = tree.storage_ids();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const uint32_t i = ids[k];
        const uint32_t first = tree.first_coincident(k);
        if (first != k) {
            if (written[first] != 0) normals[i] = normals[ids[first]];
            continue;
        }
        const NeighbourhoodScatter around = neighbourhood_scatter(tree, points[i], radius_sq);
        if (around.count < 3) continue;
        const SymmetricEigen e = solve_symmetric_3x3(around.sum.matrix());
        const bool wrote = e.ok && unit_vector(column(e.vectors, 0), normals[i], kMinNormalLength);
        if (wrote && !written.empty()) written[k] = 1;
    }
}

}  // namespace vanto::pellor
