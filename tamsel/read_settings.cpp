#include "tamsel/read_settings.hpp"

#include "common/clamps.hpp"
#include "common/geometry.hpp"
#include "common/py_params.hpp"

namespace py = pybind11;

namespace vanto::tamsel {

GrowParams parse_grow_params(const py::dict& params) {
    const SettingsDict d{params, "params"};
    GrowParams p;
    p.epsilon = dict_get_float(d, "epsilon", p.epsilon);
    p.refit_multiplier = dict_get_float(d, "refit_multiplier", p.refit_multiplier);
    p.epsilon_multiplier = dict_get_float(d, "epsilon_multiplier", p.epsilon_multiplier);
    p.epsilon_multiplier_average =
        dict_get_float(d, "epsilon_multiplier_average", p.epsilon_multiplier_average);
    p.search_radius_approx = dict_get_float(d, "search_radius_approx", p.search_radius_approx);
    p.tau = dict_get_uint(d, "tau", p.tau);
    p.first_refit = dict_get_uint(d, "first_refit", p.first_refit);
    const float alpha_deg = dict_get_float(d, "alpha_deg", 27.0f);
    p.alpha = alpha_deg * kPi / 180.0f;
    p.confidence = dict_get_float(d, "confidence", p.confidence);
    p.max_dist_from_cent = dict_get_float(d, "max_dist_from_cent", p.max_dist_from_cent);
    p.oriented_normals = dict_get_bool(d, "oriented_normals", p.oriented_normals);
    p.verbose = dict_get_bool(d, "verbose", p.verbose);
    p.perform_cca = dict_get_bool(d, "perform_cca", p.perform_cca);
    p.enable_seed_gating = dict_get_bool(d, "enable_seed_gating", p.enable_seed_gating);
    p.seed_min_neighbors = dict_get_uint(d, "seed_min_neighbors", p.seed_min_neighbors);
    p.seed_planarity_min = dict_get_float(d, "seed_planarity_min", p.seed_planarity_min);
    p.seed_scattering_max = dict_get_float(d, "seed_scattering_max", p.seed_scattering_max);
    p.failrate_window = dict_get_uint(d, "failrate_window", p.failrate_window);
    p.failrate_threshold = dict_get_float(d, "failrate_threshold", p.failrate_threshold);

    p.epsilon = at_least(p.epsilon, 1e-6f);
    p.epsilon_multiplier = at_least(p.epsilon_multiplier, 0.001f);
    p.tau = at_least(p.tau, 3u);
    p.max_dist_from_cent = at_least(p.max_dist_from_cent, 0.001f);
    p.seed_min_neighbors = at_least(p.seed_min_neighbors, 3u);
    p.seed_planarity_min = clamped(p.seed_planarity_min, 0.0f, 1.0f);
    p.seed_scattering_max = clamped(p.seed_scattering_max, 0.0f, 1.0f);
    p.failrate_window = at_least(p.failrate_window, 8u);
    p.failrate_threshold = clamped(p.failrate_threshold, 0.5f, 0.999f);
    return p;
}

SegmentationSettings parse_segmentation_settings(const py::dict& params, const py::dict& chunking,
                                                 const py::dict& merge) {
    SegmentationSettings s;
    s.grow = parse_grow_params(params);

    const SettingsDict chunking_dict{chunking, "chunking"};
    ChunkingSettings& c = s.chunking;
    c.enabled = dict_get_bool(chunking_dict, "enabled", c.enabled);
    c.mode = dict_get_text(chunking_dict, "mode", c.mode);
    c.target_points_per_chunk =
        dict_get_uint(chunking_dict, "target_points_per_chunk", c.target_points_per_chunk);
    c.chunk_x = dict_get_uint(chunking_dict, "chunk_x", c.chunk_x);
    c.chunk_y = dict_get_uint(chunking_dict, "chunk_y", c.chunk_y);
    c.chunk_z = dict_get_uint(chunking_dict, "chunk_z", c.chunk_z);
    c.overlap_factor = dict_get_float(chunking_dict, "overlap_factor", c.overlap_factor);
    c.overlap_factor = at_least(c.overlap_factor, 2.5f);
    c.target_points_per_chunk = at_least(c.target_points_per_chunk, 1u);
    c.chunk_x = at_least(c.chunk_x, 1u);
    c.chunk_y = at_least(c.chunk_y, 1u);
    c.chunk_z = at_least(c.chunk_z, 1u);

    const SettingsDict merge_dict{merge, "merge"};
    MergeSettings& m = s.reconciliation;
    m.enabled = dict_get_bool(merge_dict, "enabled", m.enabled);
    m.angle_deg = dict_get_float(merge_dict, "angle_deg", m.angle_deg);
    m.distance_factor = dict_get_float(merge_dict, "distance_factor", m.distance_factor);
    m.angle_deg = clamped(m.angle_deg, 0.0f, 90.0f);
    m.distance_factor = at_least(m.distance_factor, 0.0f);

    const SettingsDict params_dict{params, "params"};
    s.reassign.local_enabled = dict_get_bool(params_dict, "local_reassign_enabled", true);
    s.reassign.global_enabled = params.contains("global_reassign_enabled")
                                    ? dict_get_bool(params_dict, "global_reassign_enabled", true)
                                    : dict_get_bool(params_dict, "refine_unassigned", true);
    return s;
}

}  // namespace vanto::tamsel
