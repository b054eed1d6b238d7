#pragma once

#include <cstdint>
#include <string>

namespace vanto::tamsel {

/// Region-growing settings, read from `params` (all lengths in coordinate units).
struct GrowParams {
    float epsilon = 0.03f;  // a squared length and a length: search_radius_sq, length_unit
    float refit_multiplier = 2.0f;
    float epsilon_multiplier = 3.0f;
    float epsilon_multiplier_average = 1.5f;
    float search_radius_approx = 0.0f;
    uint32_t tau = 80;
    uint32_t first_refit = 4;
    float alpha = 0.4712389f;  // radians, read as `alpha_deg`
    float confidence = 0.99f;  // read and checked, used by nothing
    float max_dist_from_cent = 50.0f;
    bool oriented_normals = false;
    bool verbose = false;
    bool perform_cca = true;
    bool enable_seed_gating = true;
    uint32_t seed_min_neighbors = 10;
    float seed_planarity_min = 0.2f;
    float seed_scattering_max = 0.35f;
    uint32_t failrate_window = 64;
    float failrate_threshold = 0.9f;
};

/// The bound on squared distance of every neighbourhood search of the growing, the normals and
/// the leftover passes: `epsilon` itself, not its square (0.03 reaches about 0.17).
inline float search_radius_sq(const GrowParams& p) { return p.epsilon; }

/// `epsilon` read as a length: the unit of the plane distances, the component cells and the
/// chunk overlap.
inline float length_unit(const GrowParams& p) { return p.epsilon; }

/// The largest plane distance of the growing and leftover tests, `epsilon_multiplier` x
/// length_unit (a length), in double precision.
inline double plane_distance_limit(const GrowParams& p) {
    return double(p.epsilon_multiplier) * double(length_unit(p));
}

/// How the cloud is cut into chunks, read from `chunking`.
struct ChunkingSettings {
    bool enabled = true;
    std::string mode = "auto";
    uint32_t target_points_per_chunk = 250000;
    uint32_t chunk_x = 1;
    uint32_t chunk_y = 1;
    uint32_t chunk_z = 1;
    float overlap_factor = 3.0f;
};

/// Reconciliation of the regions that chunks grew in their shared overlap, read from the `merge`
/// dictionary.
struct MergeSettings {
    bool enabled = true;
    float angle_deg = 5.0f;
    float distance_factor = 3.0f;
};

/// Leftover reassignment inside each chunk worker and over the whole cloud, read from `params`.
struct ReassignSwitches {
    bool local_enabled = true;
    bool global_enabled = true;
};

/// Every setting of one `segment_planar_regions` call.
struct SegmentationSettings {
    GrowParams grow;
    ChunkingSettings chunking;
    MergeSettings reconciliation;  // read from `merge`
    ReassignSwitches reassign;
};

}  // namespace vanto::tamsel
