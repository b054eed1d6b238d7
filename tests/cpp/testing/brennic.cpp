#include "brennic/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"

namespace py = pybind11;

namespace vanto::testing {

void bind_brennic(py::module_& m) {
    m.def(
        "brennic_merge_params",
        [](const py::dict& params) {
            const brennic::MergeParams p = brennic::parse_merge_params(params);
            py::dict d;
            d["neighbor_radius"] = p.neighbor_radius;
            d["min_contact_points"] = p.min_contact_points;
            d["planarity_threshold"] = p.planarity_threshold;
            d["normal_angle_deg"] = p.normal_angle_deg;
            d["plane_distance_threshold"] = p.plane_distance_threshold;
            d["min_region_size"] = p.min_region_size;
            return d;
        },
        py::arg("params"));
}

}  // namespace vanto::testing
