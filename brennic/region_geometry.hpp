#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "brennic/region_index.hpp"
#include "common/point_cloud.hpp"

namespace vanto::brennic {

/// The plane of one input region, measured once before any merging.
struct RegionGeometry {
    int32_t label = -1;
    int32_t count = 0;                   // member points with finite coordinates
    Point3f centroid{0.f, 0.f, 0.f};     // mean of the members
    Point3f normal{0.f, 0.f, 1.f};       // unit normal of the fitted plane, sign as solved
    std::array<float, 3> eigenvalues{};  // of the covariance, ascending
    float planarity = 0.f;               // 1 - smallest eigenvalue / their sum, or 0
    bool valid = false;                  // the fit succeeded with finite values
};

/// The principal-component plane of the points `ids` (covariance = scatter about the centroid
/// divided by the count). No ids, or a failed eigen solve, leave the fit fields at their initial
/// values and the record invalid; coincident points give normal (1,0,0) and planarity 0.
RegionGeometry fit_region(int32_t label, const std::vector<Point3f>& points,
                          const std::vector<uint32_t>& ids);

/// One record per region of `regions`, in region index order (ascending label), each fitted from
/// its members with finite coordinates in ascending point order and counting only those; a
/// region without such members has count 0 and is invalid.
std::vector<RegionGeometry> compute_region_geometry(const PointCloud& cloud,
                                                    const RegionIndex& regions);

}  // namespace vanto::brennic
