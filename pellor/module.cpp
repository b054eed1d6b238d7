// Python bindings of the RANSAC plane detection module.
#include <pybind11/pybind11.h>

#include "common/py_progress.hpp"
#include "pellor/progress_state.hpp"
#include "pellor/py_segment_planes.hpp"

namespace py = pybind11;

namespace vanto::pellor {
namespace {

void bind_pellor_module(py::module_& m) {
    m.doc() = "Plane-only RANSAC segmentation";
    auto progress = bind_progress_class<ProgressState>(m, "_PellorProgress");
    progress.def("stage", &ProgressState::stage)
        .def("planes_found", &ProgressState::planes_found)
        .def("active_points_remaining", &ProgressState::active_points_remaining)
        .def("current_best_support", &ProgressState::current_best_support);
    // The same class object is exposed a second time under the public name Progress.
    m.attr("Progress") = progress;
    // Only coords is required: normals and progress default to None (a null ProgressState*),
    // normal_mode to "compute", and params to an empty dict, which leaves every setting at its
    // default.
    m.def("segment_planes", &segment_planes_impl, py::arg("coords"),
          py::arg("normals") = py::none(), py::arg("normal_mode") = "compute",
          py::arg("params") = py::dict(), py::arg("progress") = py::none());
}

}  // namespace
}  // namespace vanto::pellor

// The module declares that it does not support multiple interpreters.
PYBIND11_MODULE(pellor, m, py::multiple_interpreters::not_supported()) {
    vanto::pellor::bind_pellor_module(m);
}
