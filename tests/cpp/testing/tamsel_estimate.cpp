/*
 * Binds tamsel_sample_ids so Python tests can call sample_ids with the ids 0 to n - 1, a sample
 * size m and a seed. pybind11/stl.h turns the returned vector into a list.
 */
#include <pybind11/stl.h>

#include <numeric>
#include <utility>
#include <vector>

#include "tamsel/parameter_estimation.hpp"
#include "tests/cpp/testing/bindings.hpp"

namespace py = pybind11;

namespace vanto::testing {

void bind_tamsel_estimate(py::module_& m) {
    m.def(
        "tamsel_sample_ids",
        [](uint32_t n, uint32_t m, uint32_t seed) {
            std::vector<uint32_t> ids(n);
            // Because the ids are 0 to n - 1, each sampled value is also an index.
            std::iota(ids.begin(), ids.end(), 0u);
            return tamsel::sample_ids(std::move(ids), m, seed);
        },
        py::arg("n"), py::arg("m"), py::arg("seed"));
}

}  // namespace vanto::testing
