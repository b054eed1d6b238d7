#pragma once

#include <cmath>

#include "common/point_cloud.hpp"

namespace vanto::pellor {

/// Writes v / |v| (|v| taken in single precision) into `out` and returns true; returns false and
/// leaves `out` as it was when |v| is below 1e-8 or not finite (v has a NaN or infinite part).
inline bool unit_vector(const Point3f& v, Point3f& out) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A non-finite direction, such as that of a sample holding a non-finite point, would give a
    // plane to which every distance is NaN, and a NaN distance rejects no point.
    if (length < 1e-8f || !std::isfinite(length)) return false;
    out = {v.x / length, v.y / length, v.z / length};
    return true;
}

}  // namespace vanto::pellor
