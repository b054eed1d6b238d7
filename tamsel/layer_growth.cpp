/*
 * Implements the growing test and the re-test that the region growers share, the refit-size
 * schedule, and the constructors of the open-occupancy and layer-growth helpers. Both tests go
 * through one helper that returns normal agreement and plane distance separately, so the re-test
 * alone decides how a NaN distance counts.
 */
#include "tamsel/layer_growth.hpp"

#include <cmath>

#include "common/clamps.hpp"
#include "common/geometry.hpp"

namespace vanto::tamsel {

OpenOccupancy::OpenOccupancy(const PointCloudKdTree& tree, const std::vector<uint32_t>& position_of)
    : position_of_(position_of), occupied_(tree) {
    // Shows every grow id; show skips the ids whose position is kNotStored, so only stored points
    // enter the occupancy.
    for (uint32_t id = 0; id < position_of.size(); ++id) show(id);
}
namespace {

// The two comparisons of the growing test, kept apart so that the re-test can treat a NaN plane
// distance differently.
struct PlaneAgreement {
    bool normal_agrees;
    double distance;
    double limit;
};

PlaneAgreement plane_agreement(const Region& region, const Point3f& q, const Point3f& m,
                               const GrowParams& params, float cos_alpha) {
    const Point3f& c = region.centroid;
    const Point3f& n = region.normal;
    const double dot = double(n.x) * m.x + double(n.y) * m.y + double(n.z) * m.z;
    const float dx = q.x - c.x, dy = q.y - c.y, dz = q.z - c.z;
    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
    // For example, cos_alpha 0.9 with r at half of max_dist_from_cent gives t = 0.5 and a
    // threshold of 0.95; at or past that distance the threshold is 1.
    const double t = clamped(double(r) / double(params.max_dist_from_cent), 0.0, 1.0);
    const double threshold = cos_alpha + t * (1.0 - double(cos_alpha));
    // Without oriented normals the absolute dot is compared, so a normal facing the opposite way
    // agrees as well.
    return {(params.oriented_normals ? dot : std::fabs(dot)) > threshold,
            std::fabs(signed_plane_distance(q, c, n)), plane_distance_limit(params)};
}

}  // namespace

bool accepts_candidate(const Region& region, const Point3f& q, const Point3f& m,
                       const GrowParams& params, float cos_alpha) {
    const PlaneAgreement a = plane_agreement(region, q, m, params, cos_alpha);
    return a.normal_agrees && a.distance <= a.limit;
}

bool passes_retest(const Region& region, const Point3f& q, const Point3f& m, bool is_seed,
                   RetestRule rule, const GrowParams& params, float cos_alpha) {
    if (is_seed && rule.seed_exempt) return true;
    const PlaneAgreement a = plane_agreement(region, q, m, params, cos_alpha);
    // !(distance > limit) is the distance test with a NaN distance passing.
    const bool near = rule.nan_distance_passes ? !(a.distance > a.limit) : a.distance <= a.limit;
    return a.normal_agrees && near;
}

uint32_t next_refit_size(uint32_t current, float multiplier) {
    const uint32_t one_more = current == UINT32_MAX ? current : current + 1;
    const double product = std::ceil(double(current) * double(multiplier));
    // For example, current 10 with multiplier 1.5 gives 15, but multiplier 1.05 gives ceil(10.5) =
    // 11, which is not above 11, so 11.
    if (!(product > one_more)) return one_more;  // also a NaN product
    return product < double(UINT32_MAX) ? static_cast<uint32_t>(product) : UINT32_MAX;
}

// The cosine is taken once here; both stamp sets are sized for every grow id.
LayerGrowth::LayerGrowth(const PointCloud& points, const PointCloudKdTree& tree,
                         const GrowParams& params, RetestRule rule,
                         const CoincidentGroups& coincident)
    : points_(points),
      tree_(tree),
      params_(params),
      rule_(rule),
      cos_alpha_(std::cos(params.alpha)),
      radius_sq_(search_radius_sq(params)),
      coincident_(coincident),
      seen_(points.points.size()),
      searched_(points.points.size()) {}

}  // namespace vanto::tamsel
