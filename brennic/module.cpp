// Python bindings of the planar region merging module.
#include <pybind11/pybind11.h>

#include "brennic/progress_state.hpp"
#include "brennic/py_merge_planar_regions.hpp"
#include "common/py_progress.hpp"

namespace py = pybind11;

namespace vanto::brennic {
namespace {

void bind_brennic_module(py::module_& m) {
    m.doc() = "Planar region merging for instance fields";
    // The shared progress class binding gains a stage method, so Python can read the text the
    // merge last reached.
    auto progress = bind_progress_class<BrennicProgressState>(m, "_BrennicProgress");
    progress.def("stage", &BrennicProgressState::stage);
    m.attr("Progress") = progress;
    // An omitted params argument gives an empty dict, and an omitted progress gives None.
    m.def("merge_planar_regions", &merge_planar_regions, py::arg("coords"), py::arg("labels"),
          py::arg("params") = py::dict(), py::arg("progress") = py::none());
}

}  // namespace
}  // namespace vanto::brennic

// The module declares that it cannot be loaded into multiple interpreters.
PYBIND11_MODULE(brennic, m, py::multiple_interpreters::not_supported()) {
    vanto::brennic::bind_brennic_module(m);
}
