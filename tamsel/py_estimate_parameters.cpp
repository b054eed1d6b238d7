/*
 * Loads the coordinates into a cloud, estimates settings on all cores and returns epsilon, tau and
 * alpha with an info dict of the values behind them.
 */
#include "tamsel/py_estimate_parameters.hpp"

#include "common/thread_team.hpp"
#include "tamsel/parameter_estimation.hpp"

namespace py = pybind11;

namespace vanto::tamsel {

py::tuple estimate_parameters_impl(const PointArray& coords, uint32_t sample_size, uint32_t seed) {
    PointCloud cloud;
    load_points(coords, cloud);
    const ParameterEstimate e = estimate_parameters(cloud, sample_size, seed, machine_cores());
    // sample_size_used is 0 only for a cloud without a finite point; then tau0 is reported as an
    // int and the seed is omitted.
    const bool sampled = e.sample_size_used > 0;
    py::dict info;
    info["sample_size_used"] = e.sample_size_used;
    if (sampled) {
        info["tau0"] = e.tau0;
    } else {
        info["tau0"] = 0;  // an int: a cloud without a finite point has no median count
    }
    info["base_spacing"] = e.base_spacing;
    info["estimate_seconds"] = e.estimate_seconds;
    if (sampled) info["seed"] = seed;
    return py::make_tuple(e.epsilon, e.tau, e.alpha_deg, info);
}

}  // namespace vanto::tamsel
