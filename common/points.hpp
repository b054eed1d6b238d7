#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace vanto {

/// One point or one normal.
struct Point3f {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

/// Whether all three coordinates of `p` are finite (neither NaN nor infinite).
inline bool is_finite(const Point3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/// The points of a call in input order (a point's position is its id) and, when given or
/// computed, one normal per point with the same ids.
struct PointCloud {
    std::vector<Point3f> points;
    std::vector<Point3f> normals;
};

/// A search result: the point id in the cloud and its squared distance to the query.
using Neighbour = std::pair<uint32_t, float>;

}  // namespace vanto
