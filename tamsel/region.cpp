#include "tamsel/region.hpp"

#include <cmath>

#include "common/geometry.hpp"

namespace vanto::tamsel {

void refit_region_plane(Region& region, const PointCloud& cloud) {
    if (region.members.empty()) {
        region.centroid = {0.f, 0.f, 0.f};
        region.normal = {0.f, 0.f, 1.f};
        return;
    }
    const CentroidScatter fit = centroid_scatter(cloud.points, region.members);
    region.centroid = fit.centroid;
    region.normal = column(solve_symmetric_3x3(fit.scatter).vectors, 0);
}

bool region_fit_ok(const Region& region, const PointCloud& cloud, float length_unit,
                   float mean_limit) {
    if (region.members.empty()) return false;
    double sum = 0.0;
    for (uint32_t id : region.members) {
        sum += std::fabs(signed_plane_distance(cloud.points[id], region.centroid, region.normal));
    }
    const double mean = sum / static_cast<double>(region.members.size());
    const double unit = double(length_unit) > 1e-8 ? double(length_unit) : 1e-8;
    return mean / unit <= mean_limit;
}

}  // namespace vanto::tamsel
