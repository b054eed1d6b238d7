#include <pybind11/stl.h>

#include "tamsel/parameter_estimation.hpp"
#include "tests/cpp/testing/bindings.hpp"

namespace py = pybind11;

namespace vanto::testing {

void bind_tamsel_estimate(py::module_& m) {
    m.def("tamsel_sample_ids", &tamsel::sample_ids, py::arg("n"), py::arg("m"), py::arg("seed"));
}

}  // namespace vanto::testing
