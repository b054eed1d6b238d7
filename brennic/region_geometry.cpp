#include "brennic/region_geometry.hpp"

#include <cmath>

#include "common/geometry.hpp"

namespace vanto::brennic {
RegionGeometry fit_region(int32_t label, const std::vector<Point3f>& points,
                          const std::vector<uint32_t>& ids) {
    RegionGeometry g;
    g.label = label;
    g.count = static_cast<int32_t>(ids.size());
    if (ids.empty()) return g;
    const CentroidScatter fit = centroid_scatter(points, ids);
    g.centroid = fit.centroid;
    // Divided while still in double, so that the covariance is rounded to float once.
    const Eigen::Matrix3d covariance = fit.scatter / static_cast<double>(g.count);
    const SymmetricEigen eigen = solve_symmetric_3x3(covariance.cast<float>());
    if (!eigen.ok) return g;
    const float l0 = eigen.values[0], l1 = eigen.values[1], l2 = eigen.values[2];
    g.eigenvalues = {l0, l1, l2};

    g.normal = column(eigen.vectors, 0);
    unit_vector(g.normal, g.normal);  // a zero or NaN vector stays as it is

    bool planarity_finite = true;
    const float sum = l0 + l1 + l2;
    if (sum > 1e-8f) {
        const float p = 1.f - l0 / sum;
        g.planarity = p > 0.f ? p : 0.f;
        planarity_finite = std::isfinite(p);
    }
    g.valid = is_finite(g.normal) && planarity_finite;
    return g;
}

std::vector<RegionGeometry> compute_region_geometry(const PointCloud& cloud,
                                                    const RegionIndex& regions) {
    // Member lists of all regions back to back, each in ascending point order: region r has
    // room from start[r] and its members with finite coordinates fill it up to next[r]. A point
    // without a position takes no part in its region's plane.
    const std::size_t num_regions = regions.labels.size();
    std::vector<uint32_t> start(num_regions + 1, 0);
    for (int32_t r : regions.of_point) {
        if (r >= 0) ++start[r + 1];
    }
    for (std::size_t r = 0; r < num_regions; ++r) start[r + 1] += start[r];
    std::vector<uint32_t> members(start[num_regions]);
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < regions.of_point.size(); ++i) {
        const int32_t r = regions.of_point[i];
        if (r >= 0 && is_finite(cloud.points[i])) members[next[r]++] = static_cast<uint32_t>(i);
    }

    std::vector<RegionGeometry> table(num_regions);
    std::vector<uint32_t> ids;
    for (std::size_t r = 0; r < num_regions; ++r) {
        ids.assign(members.begin() + start[r], members.begin() + next[r]);
        table[r] = fit_region(regions.labels[r], cloud.points, ids);
    }
    return table;
}

}  // namespace vanto::brennic
