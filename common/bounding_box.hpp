#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/points.hpp"

namespace vanto {

/// The smallest and largest coordinate per axis of the values included so far. An axis that has
/// taken no value has lo = +infinity and hi = -infinity.
struct BoundingBox {
    std::array<float, 3> lo{kInfinity, kInfinity, kInfinity};
    std::array<float, 3> hi{-kInfinity, -kInfinity, -kInfinity};

    /// Takes all three coordinates of `p`, which must be finite.
    void include(const Point3f& p) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }

    /// Takes each coordinate of `p` that is finite, on its own axis.
    void include_finite_axes(const Point3f& p) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(c[a])) continue;
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }

    /// Whether axis `a` has taken no value.
    bool empty(int a) const { return lo[a] > hi[a]; }

  private:
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();
};

}  // namespace vanto
