#include "brennic/read_settings.hpp"

#include "common/clamps.hpp"
#include "common/py_params.hpp"

namespace vanto::brennic {

MergeParams parse_merge_params(const pybind11::dict& params) {
    const SettingsDict d{params, "params"};
    MergeParams p;
    p.neighbor_radius = at_least(dict_get_float(d, "neighbor_radius", p.neighbor_radius), 1e-6f);
    p.min_contact_points = at_least(dict_get_int(d, "min_contact_points", p.min_contact_points), 1);
    p.planarity_threshold =
        clamped(dict_get_float(d, "planarity_threshold", p.planarity_threshold), 0.f, 1.f);
    p.normal_angle_deg =
        clamped(dict_get_float(d, "normal_angle_deg", p.normal_angle_deg), 0.f, 90.f);
    p.plane_distance_threshold =
        at_least(dict_get_float(d, "plane_distance_threshold", p.plane_distance_threshold), 0.f);
    p.min_region_size = at_least(dict_get_int(d, "min_region_size", p.min_region_size), 1);
    return p;
}

}  // namespace vanto::brennic
