// Python bindings of the planar region growing module: the registrations only; the binding
// bodies are in the py_*.cpp files.
#include <pybind11/pybind11.h>

#include "common/py_progress.hpp"
#include "tamsel/progress_state.hpp"
#include "tamsel/py_chunk_statuses.hpp"
#include "tamsel/py_estimate_parameters.hpp"
#include "tamsel/py_seeded_grower.hpp"
#include "tamsel/py_segment_planar_regions.hpp"

namespace py = pybind11;

namespace vanto::tamsel {
namespace {

// Registers every Python name of the module on `m`; the Python-side defaults written here are what
// a caller who leaves an argument out receives.
void bind_tamsel_module(py::module_& m) {
    m.doc() = "Planar region growing module";
    // The progress class is registered under a private name and given `chunk_statuses` before it
    // is published.
    auto progress = bind_progress_class<ProgressState>(m, "_TamselProgress");
    progress.def("chunk_statuses", &chunk_statuses);
    // Publishes that same class object as `Progress`, so both names refer to one type.
    m.attr("Progress") = progress;
    // The Python constructor runs `make_seeded_grower`, and `grow` is called on the session it
    // returns.
    py::class_<SeededGrowerSession>(m, "SeededGrower")
        .def(py::init(&make_seeded_grower), py::arg("coords"), py::arg("normals") = py::none(),
             py::arg("normal_mode") = "compute", py::arg("params") = py::dict())
        .def("grow", &grow_from_seed, py::arg("seed_index"));
    m.def("estimate_parameters", &estimate_parameters_impl, py::arg("coords"),
          py::arg("sample_size") = 50000u, py::arg("seed") = 0u);
    m.def("segment_planar_regions", &segment_planar_regions_impl, py::arg("coords"),
          py::arg("normals") = py::none(), py::arg("normal_mode") = "compute",
          py::arg("params") = py::dict(), py::arg("chunking") = py::dict(),
          py::arg("merge") = py::dict(), py::arg("progress") = py::none());
}

}  // namespace
}  // namespace vanto::tamsel

// The module declares that it does not support multiple interpreters.
PYBIND11_MODULE(tamsel, m, py::multiple_interpreters::not_supported()) {
    vanto::tamsel::bind_tamsel_module(m);
}
