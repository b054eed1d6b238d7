#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace vanto {

/// Registers a progress class local to module `m` with the methods every progress class shares,
/// in their fixed order: `__init__`, `reset(total)`, `request_cancel`, `cancelled`, `done`,
/// `total`. `Progress` must derive from ProgressCore; its own `reset` (which may extend the core's)
/// is the one called. The caller adds the class's own methods and then the `Progress` alias.
template <typename Progress>
pybind11::class_<Progress> bind_progress_class(pybind11::module_& m, const char* name) {
    namespace py = pybind11;
    py::class_<Progress> cls(m, name, py::module_local());
    cls.def(py::init<>())
        .def(
            "reset", [](Progress& p, int64_t total) { p.reset(total); }, py::arg("total"))
        .def("request_cancel", [](Progress& p) { p.request_cancel(); })
        .def("cancelled", [](const Progress& p) { return p.cancelled(); })
        .def("done", [](const Progress& p) { return p.done.load(); })
        .def("total", [](const Progress& p) { return p.total.load(); });
    return cls;
}

}  // namespace vanto
