#pragma once

// Small seeded synthetic scenes for the tamsel tests, planar patches with their exact normals, and
// settings that differ from the defaults.

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "common/point_cloud.hpp"
#include "tamsel/settings.hpp"

namespace vanto::testing {

/// Appends a jittered grid over origin + s*u + t*v (s in [0, size_u], t in [0, size_v], u and v
/// orthonormal) with the exact normal u x v, moved along the normal by Gaussian `noise`. Returns
/// the ids of the new points.
inline std::vector<uint32_t> add_patch(PointCloud& cloud, std::mt19937& rng, Point3f origin,
                                       Point3f u, Point3f v, float size_u, float size_v,
                                       float spacing, float noise = 0.f) {
    const Point3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    std::uniform_real_distribution<float> jitter(-0.25f * spacing, 0.25f * spacing);
    std::normal_distribution<float> offset(0.f, noise > 0.f ? noise : 1.f);
    std::vector<uint32_t> ids;
    for (float s = 0.f; s <= size_u + 1e-6f; s += spacing) {
        for (float t = 0.f; t <= size_v + 1e-6f; t += spacing) {
            const float a = s + jitter(rng), b = t + jitter(rng);
            const float h = noise > 0.f ? offset(rng) : 0.f;
            ids.push_back(static_cast<uint32_t>(cloud.points.size()));
            cloud.points.push_back({origin.x + a * u.x + b * v.x + h * n.x,
                                    origin.y + a * u.y + b * v.y + h * n.y,
                                    origin.z + a * u.z + b * v.z + h * n.z});
            cloud.normals.push_back(n);
        }
    }
    return ids;
}

/// Appends `count` points spaced `spacing` apart along x from `origin`, with normal (0, 0, 1).
inline std::vector<uint32_t> add_line(PointCloud& cloud, Point3f origin, uint32_t count,
                                      float spacing) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        ids.push_back(static_cast<uint32_t>(cloud.points.size()));
        cloud.points.push_back({origin.x + spacing * static_cast<float>(i), origin.y, origin.z});
        cloud.normals.push_back({0.f, 0.f, 1.f});
    }
    return ids;
}

/// The ids 0 .. n-1.
inline std::vector<uint32_t> all_ids(std::size_t n) {
    std::vector<uint32_t> ids(n);
    std::iota(ids.begin(), ids.end(), 0u);
    return ids;
}

/// The default settings with `change` applied.
inline tamsel::GrowParams with(void (*change)(tamsel::GrowParams&)) {
    tamsel::GrowParams p;
    change(p);
    return p;
}

}  // namespace vanto::testing
