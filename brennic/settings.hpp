#pragma once

#include <cstdint>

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

}  // namespace vanto::brennic
