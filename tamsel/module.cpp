// Python bindings of the planar region growing module.
#include <pybind11/pybind11.h>

#include <vector>

#include "common/py_progress.hpp"
#include "tamsel/progress_state.hpp"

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
}

}  // namespace
}  // namespace vanto::tamsel

PYBIND11_MODULE(tamsel, m, py::multiple_interpreters::not_supported()) {
    vanto::tamsel::bind_tamsel_module(m);
}
