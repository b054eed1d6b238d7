#pragma once

#include <cstdint>
#include <tuple>

#include "common/settings_fields.hpp"

namespace vanto::brennic {

/// Settings of one merge, read from `params` (lengths in coordinate units).
struct MergeParams {
    float neighbor_radius = 0.05f;           // two points touch when closer than this distance
    int32_t min_contact_points = 5;          // contact count a pair of regions needs to merge
    float planarity_threshold = 0.6f;        // minimum planarity of both regions
    float normal_angle_deg = 10.0f;          // largest angle between the two normals, degrees
    float plane_distance_threshold = 0.03f;  // largest distance of a centroid from the other plane
    int32_t min_region_size = 20;            // minimum point count of both regions
};

/// The keys of MergeParams in their reading order, with their clamps.
inline constexpr auto kMergeParamsFields = std::make_tuple(
    setting_field("neighbor_radius", &MergeParams::neighbor_radius, AtLeast{1e-6f}),
    setting_field("min_contact_points", &MergeParams::min_contact_points, AtLeast{1}),
    setting_field("planarity_threshold", &MergeParams::planarity_threshold, Clamped{0.0f, 1.0f}),
    setting_field("normal_angle_deg", &MergeParams::normal_angle_deg, Clamped{0.0f, 90.0f}),
    setting_field("plane_distance_threshold", &MergeParams::plane_distance_threshold,
                  AtLeast{0.0f}),
    setting_field("min_region_size", &MergeParams::min_region_size, AtLeast{1}));

}  // namespace vanto::brennic
