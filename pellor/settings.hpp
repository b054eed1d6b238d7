#pragma once

#include <cstdint>

namespace vanto::pellor {

/// A normal (of a sampled triple, a refit plane or a point's neighbourhood) shorter than this,
/// or not finite, gives no direction.
inline constexpr float kMinNormalLength = 1e-8f;

/// Settings of one plane extraction, read from `params`. `epsilon` serves two ways: as a length
/// it bounds the distance of an inlier from a candidate plane; in the neighbourhood searches of
/// normal estimation and, unless `cluster_epsilon` is above 0, of inlier linking, it bounds the
/// squared distance itself (it is not squared first).
struct RansacParams {
    float epsilon = 0.03f;
    uint32_t min_points = 100;
    float normal_threshold_deg = 25.0f;
    // Bound on the squared distance that links inliers; not above 0 (NaN included): `epsilon`.
    float cluster_epsilon = -1.0f;
    float probability = 0.01f;
    uint32_t max_iterations_per_plane = 5000;
    uint32_t seed = 0;
};

}  // namespace vanto::pellor
