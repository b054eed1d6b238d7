#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "common/geometry.hpp"
#include "common/settings_fields.hpp"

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
    float alpha = 0.4712389f;  // radians, read in degrees as `alpha_deg` (27 degrees)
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

/// An angle given in degrees, held in radians: the 32-bit product with pi / 180, and back.
inline float radians_of_degrees(float degrees) { return degrees * kPi / 180.0f; }
inline float degrees_of_radians(float radians) { return radians * 180.0f / kPi; }

/// The keys of GrowParams in their reading order, with their clamps.
inline constexpr auto kGrowParamsFields = std::make_tuple(
    setting_field("epsilon", &GrowParams::epsilon, AtLeast{1e-6f}),
    setting_field("refit_multiplier", &GrowParams::refit_multiplier),
    setting_field("epsilon_multiplier", &GrowParams::epsilon_multiplier, AtLeast{0.001f}),
    setting_field("epsilon_multiplier_average", &GrowParams::epsilon_multiplier_average),
    setting_field("search_radius_approx", &GrowParams::search_radius_approx),
    setting_field("tau", &GrowParams::tau, AtLeast{3u}),
    setting_field("first_refit", &GrowParams::first_refit),
    converted_setting_field("alpha_deg", &GrowParams::alpha,
                            KeyUnits<float>{radians_of_degrees, degrees_of_radians}),
    setting_field("confidence", &GrowParams::confidence),
    setting_field("max_dist_from_cent", &GrowParams::max_dist_from_cent, AtLeast{0.001f}),
    setting_field("oriented_normals", &GrowParams::oriented_normals),
    setting_field("verbose", &GrowParams::verbose),
    setting_field("perform_cca", &GrowParams::perform_cca),
    setting_field("enable_seed_gating", &GrowParams::enable_seed_gating),
    setting_field("seed_min_neighbors", &GrowParams::seed_min_neighbors, AtLeast{3u}),
    setting_field("seed_planarity_min", &GrowParams::seed_planarity_min, Clamped{0.0f, 1.0f}),
    setting_field("seed_scattering_max", &GrowParams::seed_scattering_max, Clamped{0.0f, 1.0f}),
    setting_field("failrate_window", &GrowParams::failrate_window, AtLeast{8u}),
    setting_field("failrate_threshold", &GrowParams::failrate_threshold, Clamped{0.5f, 0.999f}));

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

/// The keys of ChunkingSettings in their reading order, with their clamps.
inline constexpr auto kChunkingSettingsFields = std::make_tuple(
    setting_field("enabled", &ChunkingSettings::enabled),
    setting_field("mode", &ChunkingSettings::mode),
    setting_field("target_points_per_chunk", &ChunkingSettings::target_points_per_chunk,
                  AtLeast{1u}),
    setting_field("chunk_x", &ChunkingSettings::chunk_x, AtLeast{1u}),
    setting_field("chunk_y", &ChunkingSettings::chunk_y, AtLeast{1u}),
    setting_field("chunk_z", &ChunkingSettings::chunk_z, AtLeast{1u}),
    setting_field("overlap_factor", &ChunkingSettings::overlap_factor, AtLeast{2.5f}));

/// Reconciliation of the regions that chunks grew in their shared overlap, read from the `merge`
/// dictionary.
struct MergeSettings {
    bool enabled = true;
    float angle_deg = 5.0f;
    float distance_factor = 3.0f;
};

/// The keys of MergeSettings in their reading order, with their clamps.
inline constexpr auto kMergeSettingsFields = std::make_tuple(
    setting_field("enabled", &MergeSettings::enabled),
    setting_field("angle_deg", &MergeSettings::angle_deg, Clamped{0.0f, 90.0f}),
    setting_field("distance_factor", &MergeSettings::distance_factor, AtLeast{0.0f}));

/// Leftover reassignment inside each chunk worker and over the whole cloud, read from `params`.
struct ReassignSwitches {
    bool local_enabled = true;
    bool global_enabled = true;
};

/// The keys of ReassignSwitches in their reading order; `refine_unassigned` is the older name of
/// `global_reassign_enabled`.
inline constexpr auto kReassignSwitchesFields =
    std::make_tuple(setting_field("local_reassign_enabled", &ReassignSwitches::local_enabled),
                    aliased_setting_field("global_reassign_enabled", "refine_unassigned",
                                          &ReassignSwitches::global_enabled));

// Both tables read `params`, so a key of one must not be read by the other.
static_assert(reads_each_key_once(std::tuple_cat(kGrowParamsFields, kReassignSwitchesFields)),
              "GrowParams and ReassignSwitches both read params, and a key is read by both");

/// Every setting of one `segment_planar_regions` call.
struct SegmentationSettings {
    GrowParams grow;
    ChunkingSettings chunking;
    MergeSettings reconciliation;  // read from `merge`
    ReassignSwitches reassign;
};

}  // namespace vanto::tamsel
