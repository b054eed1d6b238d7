#include "pellor/read_settings.hpp"

#include "common/clamps.hpp"
#include "common/py_params.hpp"

namespace vanto::pellor {

RansacParams parse_ransac_params(const pybind11::dict& params) {
    const SettingsDict d{params, "params"};
    RansacParams p;
    p.epsilon = dict_get_float(d, "epsilon", p.epsilon);
    p.min_points = dict_get_uint(d, "min_points", p.min_points);
    p.normal_threshold_deg = dict_get_float(d, "normal_threshold_deg", p.normal_threshold_deg);
    p.cluster_epsilon = dict_get_float(d, "cluster_epsilon", p.cluster_epsilon);
    p.probability = dict_get_float(d, "probability", p.probability);
    p.max_iterations_per_plane =
        dict_get_uint(d, "max_iterations_per_plane", p.max_iterations_per_plane);
    p.seed = dict_get_uint(d, "seed", p.seed);

    p.epsilon = at_least(p.epsilon, 1e-6f);
    p.min_points = at_least(p.min_points, 3u);
    p.normal_threshold_deg = clamped(p.normal_threshold_deg, 0.0f, 89.9f);
    p.probability = clamped(p.probability, 1e-6f, 0.999999f);
    p.max_iterations_per_plane = at_least(p.max_iterations_per_plane, 100u);
    return p;
}

}  // namespace vanto::pellor
