#include "pellor/plane_extraction.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "common/clamps.hpp"
#include "common/geometry.hpp"
#include "common/random.hpp"
#include "pellor/active_points.hpp"
#include "pellor/inlier_component.hpp"

namespace vanto::pellor {
namespace {

/// One report of the run: the stage text, best support and finished flag it is given, completed
/// by the run's plane count, active count and labelled count at this moment.
struct RansacReporter {
    const RansacProgressCallback& callback;
    const RansacResult& result;
    const ActivePoints& active;
    const uint32_t& labelled;

    bool operator()(const std::string& stage, uint32_t best_support, bool finished) const {
        if (!callback) return true;
        PellorRuntime runtime;
        runtime.stage = stage;
        runtime.planes_found = static_cast<uint32_t>(result.planes.size());
        runtime.active_points_remaining = static_cast<uint32_t>(active.size());
        runtime.current_best_support = best_support;
        runtime.done = labelled;
        runtime.finished = finished;
        return callback(runtime);
    }
};

/// Draws three uniform positions of the active list and, unless two are the same, the points
/// are (nearly) collinear or not finite, or a point's normal disagrees, sets `plane` to the plane
/// through them.
bool sample_plane(const ActivePoints& active, std::mt19937& gen, SamplePlane& plane) {
    const auto m = static_cast<uint32_t>(active.size());
    const uint32_t k0 = uniform_position(gen, m);
    const uint32_t k1 = uniform_position(gen, m);
    const uint32_t k2 = uniform_position(gen, m);
    if (k0 == k1 || k0 == k2 || k1 == k2) return false;
    const Point3f p0 = active.point(k0), p1 = active.point(k1), p2 = active.point(k2);
    const Point3f u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Point3f v{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const Point3f c{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // A sample holding a non-finite point has no direction: its plane would be one to which every
    // distance is NaN, and a NaN distance rejects no point.
    if (!unit_vector(c, plane.normal, kMinNormalLength)) return false;
    if (active.has_normals()) {
        for (const uint32_t k : {k0, k1, k2}) {
            if (plane.cos_thr > std::fabs(dot(plane.normal, active.normal(k)))) return false;
        }
    }
    const Point3f s{(p0.x + p1.x + p2.x) / 3.f, (p0.y + p1.y + p2.y) / 3.f,
                    (p0.z + p1.z + p2.z) / 3.f};
    plane.d = -dot(plane.normal, s);
    return true;
}

/// Samples triples for one plane until the adaptive bound (once the best list holds `min_points`)
/// or the cap ends it, leaving the largest inlier list found in `best`. Returns false when a
/// report asks to stop.
bool search_plane(const ActivePoints& active, const RansacParams& params, SamplePlane plane,
                  std::mt19937& gen, const RansacReporter& report, std::vector<uint32_t>& best) {
    const std::string stage =
        "Searching plane " + std::to_string(report.result.planes.size() + 1) + "...";
    const uint32_t cap = params.max_iterations_per_plane;
    uint32_t bound = cap;
    best.clear();
    for (uint32_t t = 1;; ++t) {
        if (sample_plane(active, gen, plane)) {
            // Most samples do not beat the best: they are counted, and only a new best is
            // collected.
            const uint32_t count = active.count_inliers(plane);
            const bool improved = count > best.size();
            const auto support = improved ? count : static_cast<uint32_t>(best.size());
            if (improved) {
                active.collect_inliers(plane, best);
                bound = iteration_bound(support, static_cast<uint32_t>(active.size()),
                                        params.probability, cap);
            }
            if ((improved || t % 100 == 0) && !report(stage, support, false)) return false;
        }
        if (t >= cap) return true;
        if (t >= bound && best.size() >= params.min_points) return true;
    }
}

}  // namespace

bool refit_plane_model(const std::vector<Point3f>& points, const std::vector<uint32_t>& ids,
                       PlaneModel& plane) {
    if (ids.size() < 3) return false;
    const CentroidScatter fit = centroid_scatter(points, ids);
    const SymmetricEigen e = solve_symmetric_3x3(fit.scatter.cast<float>());
    if (!e.ok || !unit_vector(column(e.vectors, 0), plane.normal, kMinNormalLength)) return false;
    plane.centroid = fit.centroid;
    plane.d = -dot(plane.normal, plane.centroid);
    return true;
}

uint32_t iteration_bound(uint32_t support, uint32_t active, float probability, uint32_t cap) {
    const uint32_t one = std::min<uint32_t>(1, cap);
    if (support <= 2 || active <= 2 || support > active) return cap;
    const double w = static_cast<double>(support) / static_cast<double>(active);
    const double w3 = w * w * w;
    if (w3 >= 1.0) return one;
    const double p = clamped(static_cast<double>(probability), 1e-9, 0.999999);
    const double q = std::log(p) / std::log1p(-w3);
    if (q < 1.0 || !std::isfinite(q)) return one;
    const double draws = std::ceil(q);
    return draws >= static_cast<double>(cap) ? cap : static_cast<uint32_t>(draws);
}

RansacResult extract_planes(const PointCloud& cloud, const PointCloudKdTree& tree,
                            const RansacParams& params, const RansacProgressCallback& callback) {
    const std::size_t n = cloud.points.size();
    RansacResult result;
    result.labels.assign(n, -1);
    ActivePoints active(cloud);
    uint32_t labelled = 0;
    const RansacReporter report{callback, result, active, labelled};
    std::mt19937 gen(params.seed);
    SamplePlane plane;
    plane.eps = at_least(params.epsilon, 1e-6f);
    const float cluster_radius_sq =
        params.cluster_epsilon > 0.f ? params.cluster_epsilon : plane.eps;

    if (!report("Searching plane 1...", 0, false)) {
        result.cancelled = true;
        return result;
    }
    if (active.size() >= params.min_points) {
        plane.cos_thr = std::cos(params.normal_threshold_deg * 0.017453292f);
        std::vector<uint8_t> marks(n, 0);  // by point id: the points of a new plane
        InlierSearchState search_state(tree);
        const std::vector<uint32_t> positions = tree.storage_positions(n);
        std::vector<uint32_t> best;
        do {
            if (!search_plane(active, params, plane, gen, report, best)) {
                result.cancelled = true;
                return result;
            }
            if (best.size() < params.min_points) break;
            PlaneModel found;
            found.inliers =
                largest_inlier_component(tree, best, cluster_radius_sq, search_state, positions);
            if (found.inliers.size() < params.min_points) break;
            if (!refit_plane_model(cloud.points, found.inliers, found)) break;

            const auto label = static_cast<int32_t>(result.planes.size());
            for (const uint32_t id : found.inliers) {
                result.labels[id] = label;
                marks[id] = 1;
            }
            active.remove_marked(marks);
            for (const uint32_t id : found.inliers) marks[id] = 0;
            labelled += static_cast<uint32_t>(found.inliers.size());
            result.planes.push_back(std::move(found));
            if (!report("planes=" + std::to_string(result.planes.size()) +
                            " | remaining=" + std::to_string(active.size()),
                        0, false)) {
                result.cancelled = true;
                return result;
            }
        } while (active.size() >= params.min_points);
    }
    report("Done", 0, true);
    return result;
}

}  // namespace vanto::pellor
