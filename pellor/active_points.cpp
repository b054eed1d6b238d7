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

void ActivePoints::collect_inliers(const SamplePlane& plane, std::vector<uint32_t>& out) const {
    out.clear();
    out.reserve(ids_.size() / 4);
    const float a = plane.normal.x, b = plane.normal.y, c = plane.normal.z;
    const float d = plane.d, eps = plane.eps, cos_thr = plane.cos_thr;
    const std::size_t m = ids_.size();
    // The tests are written as "not beyond the bound" so that NaN passes them.
    if (!has_normals_) {
        for (std::size_t k = 0; k < m; ++k) {
            const float distance = std::fabs(a * x_[k] + b * y_[k] + c * z_[k] + d);
            if (!(distance > eps)) out.push_back(ids_[k]);
        }
        return;
    }
    for (std::size_t k = 0; k < m; ++k) {
        const float distance = std::fabs(a * x_[k] + b * y_[k] + c * z_[k] + d);
        const float cosine = std::fabs(a * nx_[k] + b * ny_[k] + c * nz_[k]);
        if (!(distance > eps) && !(cos_thr > cosine)) out.push_back(ids_[k]);
    }
}

void ActivePoints::remove_marked(const std::vector<uint8_t>& marks) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < ids_.size(); ++k) {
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
