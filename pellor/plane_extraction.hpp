#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"
#include "pellor/progress_state.hpp"
#include "pellor/settings.hpp"

namespace vanto::pellor {

/// One extracted plane: n . p + d is the signed distance of p, and `inliers` are its points.
struct PlaneModel {
    Point3f centroid;
    Point3f normal;  // unit length, sign as the solver gives it
    float d = 0.f;   // -(normal . centroid)
    std::vector<uint32_t> inliers;
};

/// What one extraction found: plane k labels its points k, every other point is -1.
struct RansacResult {
    std::vector<int32_t> labels;
    std::vector<PlaneModel> planes;
    bool cancelled = false;
};

/// Refits `plane` to the points `ids`: their centroid and the unit normal of least scatter about
/// it, `inliers` left alone. Returns false (the plane half written) for fewer than 3 ids, a
/// solver that does not converge, or an eigenvector shorter than 1e-8.
bool refit_plane_model(const std::vector<Point3f>& points, const std::vector<uint32_t>& ids,
                       PlaneModel& plane);

/// Number of draws after which the chance of never having drawn three of `support` inliers out
/// of `active` points stays below `probability`, at most `cap`: `cap` for a support of 2 or
/// less, 1 when every point is an inlier or the bound is not a finite number of at least 1.
uint32_t iteration_bound(uint32_t support, uint32_t active, float probability, uint32_t cap);

/// Extracts planes one after another from `cloud` (its normals, when it has one per point, must
/// agree with a plane's), each the largest connected part of the best sampled plane's inliers,
/// refitted and removed from the search. `tree` is built over the cloud's points. Reports go to
/// `callback` (may be empty); a false answer stops the search with `cancelled` set, keeping the
/// planes already found.
RansacResult extract_planes(const PointCloud& cloud, const PointCloudKdTree& tree,
                            const RansacParams& params, const RansacProgressCallback& callback);

}  // namespace vanto::pellor
