#pragma once

#include <cstdint>

namespace vanto::pellor {

/// A normal (of a sampled triple, a refit plane or a point's neighbourhood) shorter than this,
/// or not finite, gives no direction.
inline constexpr float kMinNormalLength = 1e-8f;

/// Settings of one plane extraction, read from `params`. `epsilon` is a plane distance and, for
/// the neighbourhood searches, a bound on the squared distance.
struct RansacParams {
    float epsilon = 0.03f;
    uint32_t min_points = 100;
    float normal_threshold_deg = 25.0f;
    float cluster_epsilon = -1.0f;  // not above 0 (NaN included): `epsilon` is used
    float probability = 0.01f;
    uint32_t max_iterations_per_plane = 5000;
    uint32_t seed = 0;
};

}  // namespace vanto::pellor
