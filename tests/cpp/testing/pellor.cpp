#include "pellor/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"

namespace py = pybind11;

namespace vanto::testing {

void bind_pellor(py::module_& m) {
    m.def(
        "pellor_settings",
        [](const py::dict& params) {
            const pellor::RansacParams p = pellor::parse_ransac_params(params);
            py::dict d;
            d["epsilon"] = p.epsilon;
            d["min_points"] = p.min_points;
            d["normal_threshold_deg"] = p.normal_threshold_deg;
            d["cluster_epsilon"] = p.cluster_epsilon;
            d["probability"] = p.probability;
            d["max_iterations_per_plane"] = p.max_iterations_per_plane;
            d["seed"] = p.seed;
            return d;
        },
        py::arg("params"));
}

}  // namespace vanto::testing
