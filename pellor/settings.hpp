#pragma once

#include <cstdint>
#include <tuple>

#include "common/settings_fields.hpp"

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

/// The keys of RansacParams in their reading order, with their clamps.
inline constexpr auto kRansacParamsFields = std::make_tuple(
    setting_field("epsilon", &RansacParams::epsilon, AtLeast{1e-6f}),
    setting_field("min_points", &RansacParams::min_points, AtLeast{3u}),
    setting_field("normal_threshold_deg", &RansacParams::normal_threshold_deg,
                  Clamped{0.0f, 89.9f}),
    setting_field("cluster_epsilon", &RansacParams::cluster_epsilon),
    setting_field("probability", &RansacParams::probability, Clamped{1e-6f, 0.999999f}),
    setting_field("max_iterations_per_plane", &RansacParams::max_iterations_per_plane,
                  AtLeast{100u}),
    setting_field("seed", &RansacParams::seed));

}  // namespace vanto::pellor
