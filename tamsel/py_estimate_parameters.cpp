#include "tamsel/py_estimate_parameters.hpp"

#include "tamsel/parameter_estimation.hpp"

namespace py = pybind11;

namespace vanto::tamsel {

py::tuple estimate_parameters_impl(const PointArray& coords, uint32_t sample_size, uint32_t seed) {
    PointCloud cloud;
    load_points(coords, cloud);
    py::dict info;
    if (cloud.points.empty()) {
        info["sample_size_used"] = 0;
        info["tau0"] = 0;
        info["base_spacing"] = 0.0;
        info["estimate_seconds"] = 0.0;
        return py::make_tuple(0.03f, 80, 29.0f, info);
    }
    const ParameterEstimate e = estimate_parameters(cloud, sample_size, seed);
    info["sample_size_used"] = e.sample_size_used;
    info["tau0"] = e.tau0;
    info["base_spacing"] = e.base_spacing;
    info["estimate_seconds"] = e.estimate_seconds;
    info["seed"] = seed;
    return py::make_tuple(e.epsilon, e.tau, e.alpha_deg, info);
}

}  // namespace vanto::tamsel
