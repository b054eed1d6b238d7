/*
 * Decides whether a seed may start a region: a radius search must find at least seed_min_neighbors
 * points, and the eigenvalues of their scatter about the seed must give enough planarity and
 * little scattering.
 */
#include "tamsel/seed_gating.hpp"

#include "common/clamps.hpp"
#include "common/geometry.hpp"

namespace vanto::tamsel {

bool passes_seed_gating(uint32_t seed, const PointCloud& cloud, const PointCloudKdTree& tree,
                        const GrowParams& params, std::vector<Neighbour>& buffer) {
    if (!params.enable_seed_gating) return true;
    const Point3f& s = cloud.points[seed];
    tree.radius_search(s, search_radius_sq(params), buffer, params.search_radius_approx);
    if (buffer.size() < params.seed_min_neighbors) return false;
    const Eigen::Vector3f values =
        solve_symmetric_3x3(point_scatter_matrix(s, cloud.points, buffer)).values;
    // A NaN eigenvalue takes the bound, since only a value above the bound is kept.
    const double a = at_least(values[0], 0.f);
    const double b = at_least(values[1], 0.f);
    // E.g. values 0.1, 2, 4 give planarity (2-0.1)/4 = 0.475 and scattering 0.1/4 = 0.025.
    const double c = at_least(values[2], 1e-8f);
    return (b - a) / c >= params.seed_planarity_min && a / c <= params.seed_scattering_max;
}

}  // namespace vanto::tamsel
