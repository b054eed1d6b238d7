/*
 * Copies a cloud's coordinates and normals into separate per-axis arrays, then scores planes
 * against them and shrinks them. count_inliers and collect_inliers apply the same InlierTest to
 * every active point, one as a vectorisable count and one as a list of ids. remove_marked compacts
 * all arrays in step, so the arrays always share one length and one order.
 */
#include "pellor/active_points.hpp"

#include <cmath>

namespace vanto::pellor {

ActivePoints::ActivePoints(const PointCloud& cloud)
    : has_normals_(cloud.normals.size() == cloud.points.size()) {
    const std::size_t n = cloud.points.size();
    ids_.resize(n);
    x_.resize(n);
    y_.resize(n);
    z_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        ids_[i] = static_cast<uint32_t>(i);
        x_[i] = cloud.points[i].x;
        y_[i] = cloud.points[i].y;
        z_[i] = cloud.points[i].z;
    }
    if (!has_normals_) return;
    nx_.resize(n);
    ny_.resize(n);
    nz_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        nx_[i] = cloud.normals[i].x;
        ny_[i] = cloud.normals[i].y;
        nz_[i] = cloud.normals[i].z;
    }
}

namespace {

// The inlier tests of one point, without branches so that a loop over the points vectorises. They
// are written as "not beyond the bound" so that NaN passes them.
struct InlierTest {
    float a, b, c, d, eps, cos_thr;

    explicit InlierTest(const SamplePlane& plane)
        : a(plane.normal.x),
          b(plane.normal.y),
          c(plane.normal.z),
          d(plane.d),
          eps(plane.eps),
          cos_thr(plane.cos_thr) {}

    bool near(float x, float y, float z) const {
        // Written as a negated "greater than" so that a NaN distance is not rejected.
        return !(std::fabs(a * x + b * y + c * z + d) > eps);
    }
    bool agrees(float nx, float ny, float nz) const {
        // For example, with cos_thr 0.9, a normal whose absolute cosine with the plane normal is
        // 0.95 passes and one at 0.5 fails.
        return !(cos_thr > std::fabs(a * nx + b * ny + c * nz));
    }
};

}  // namespace

uint32_t ActivePoints::count_inliers(const SamplePlane& plane) const {
    const InlierTest test(plane);
    const float *x = x_.data(), *y = y_.data(), *z = z_.data();
    const std::size_t m = ids_.size();
    uint32_t count = 0;
    // A threshold that every normal meets (NaN, or not above 0) leaves the normals unread.
    if (!has_normals_ || !(test.cos_thr > 0.f)) {
#pragma omp simd reduction(+ : count)
        for (std::size_t k = 0; k < m; ++k) count += test.near(x[k], y[k], z[k]) ? 1u : 0u;
        return count;
    }
    const float *nx = nx_.data(), *ny = ny_.data(), *nz = nz_.data();
#pragma omp simd reduction(+ : count)
    for (std::size_t k = 0; k < m; ++k) {
        // The bitwise & evaluates both tests without a branch. It gives the same count as &&,
        // because both operands are bool.
        count += (test.near(x[k], y[k], z[k]) & test.agrees(nx[k], ny[k], nz[k])) ? 1u : 0u;
    }
    return count;
}

void ActivePoints::collect_inliers(const SamplePlane& plane, std::vector<uint32_t>& out) const {
    out.clear();
    out.reserve(ids_.size() / 4);
    const InlierTest test(plane);
    const std::size_t m = ids_.size();
    for (std::size_t k = 0; k < m; ++k) {
        // When cos_thr is not above 0, every normal passes, so skipping them would not change the
        // result.
        const bool agrees = !has_normals_ || test.agrees(nx_[k], ny_[k], nz_[k]);
        if (test.near(x_[k], y_[k], z_[k]) && agrees) out.push_back(ids_[k]);
    }
}

void ActivePoints::remove_marked(const std::vector<uint8_t>& marks) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < ids_.size(); ++k) {
        // marks must have an entry for every active id. Since kept never exceeds k, copying
        // forward never overwrites a point not yet visited.
        if (marks[ids_[k]] != 0) continue;
        ids_[kept] = ids_[k];
        x_[kept] = x_[k];
        y_[kept] = y_[k];
        z_[kept] = z_[k];
        if (has_normals_) {
            nx_[kept] = nx_[k];
            ny_[kept] = ny_[k];
            nz_[kept] = nz_[k];
        }
        ++kept;
    }
    for (auto* v : {&x_, &y_, &z_}) v->resize(kept);
    ids_.resize(kept);
    if (has_normals_) {
        for (auto* v : {&nx_, &ny_, &nz_}) v->resize(kept);
    }
}

}  // namespace vanto::pellor
