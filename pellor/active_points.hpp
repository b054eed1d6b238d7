#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::pellor {

/// A plane n . p + d = 0 sampled from three points, with the tolerances of its inlier test.
struct SamplePlane {
    Point3f normal;
    float d = 0.f;
    float eps = 0.f;      // largest |n . p + d| of an inlier
    float cos_thr = 0.f;  // smallest |n . N| of an inlier's normal N
};

/// The points not yet given to a plane, in ascending id order, with contiguous copies of their
/// coordinates (and normals, when the cloud has them) so that scoring a plane streams through
/// memory.
class ActivePoints {
  public:
    /// All points of `cloud`; normals are used only when there is one per point.
    explicit ActivePoints(const PointCloud& cloud);

    std::size_t size() const { return ids_.size(); }
    bool has_normals() const { return has_normals_; }
    uint32_t id(std::size_t pos) const { return ids_[pos]; }
    Point3f point(std::size_t pos) const { return {x_[pos], y_[pos], z_[pos]}; }
    Point3f normal(std::size_t pos) const { return {nx_[pos], ny_[pos], nz_[pos]}; }

    /// The number of inliers of `plane`: the points within `plane.eps` of it whose normals, when
    /// there are any, make an absolute cosine of at least `plane.cos_thr` with its normal. A NaN
    /// distance or cosine rejects nothing.
    uint32_t count_inliers(const SamplePlane& plane) const;

    /// Fills `out` (cleared first, room reserved for a quarter of the points) with the ids of
    /// the inliers of `plane`, as count_inliers counts them, in active order.
    void collect_inliers(const SamplePlane& plane, std::vector<uint32_t>& out) const;

    /// Drops the points whose entry in `marks` (indexed by point id) is not zero, keeping the
    /// order of the rest.
    void remove_marked(const std::vector<uint8_t>& marks);

  private:
    std::vector<uint32_t> ids_;
    std::vector<float> x_, y_, z_;
    bool has_normals_ = false;
    std::vector<float> nx_, ny_, nz_;  // empty without normals
};

}  // namespace vanto::pellor
