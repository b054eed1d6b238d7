// Python bindings of the planar region growing module.
#include <pybind11/pybind11.h>

#include <vector>

#include "common/py_progress.hpp"
#include "tamsel/progress_state.hpp"
#include "tamsel/py_estimate.hpp"
#include "tamsel/py_seeded_grower.hpp"
#include "tamsel/py_segment.hpp"

namespace py = pybind11;

namespace vanto::tamsel {
namespace {

/// One dict per chunk of the last prepared run; [] when a worker holds the table right now.
py::list chunk_statuses(ProgressState& progress) {
    py::list result;
    std::vector<ChunkStatus> statuses;
    if (!progress.try_snapshot(statuses)) return result;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const ChunkStatus& s = statuses[i];
        py::dict entry;
        entry["chunk"] = i;
        entry["attempts"] = s.attempts;
        entry["regions"] = s.regions;
        entry["remaining"] = s.remaining;
        entry["fail_rate"] = s.fail_rate;
        entry["fail_threshold"] = s.fail_threshold;
        entry["phase"] = s.phase;
        result.append(entry);
    }
    return result;
}

void bind_tamsel_module(py::module_& m) {
    m.doc() = "Planar region growing module";
    auto progress = bind_progress_class<ProgressState>(m, "_TamselProgress");
    progress.def("chunk_statuses", &chunk_statuses);
    m.attr("Progress") = progress;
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

PYBIND11_MODULE(tamsel, m, py::multiple_interpreters::not_supported()) {
    vanto::tamsel::bind_tamsel_module(m);
}
