// Python bindings of the spatial subsampling module.
#include <pybind11/pybind11.h>

#include "subsampling/py_spatial_subsample_mask.hpp"

namespace py = pybind11;

namespace vanto::subsampling {
namespace {

void bind_subsampling_module(py::module_& m) {
    m.doc() = "Spatial subsampling utilities";
    // Exposes spatial_subsample_mask_impl to Python as spatial_subsample_mask, whose arguments can
    // be passed by the names coords and min_distance.
    m.def("spatial_subsample_mask", &spatial_subsample_mask_impl, py::arg("coords"),
          py::arg("min_distance"));
}

}  // namespace
}  // namespace vanto::subsampling

// The module declares that it does not support being loaded by more than one interpreter.
PYBIND11_MODULE(subsampling, m, py::multiple_interpreters::not_supported()) {
    vanto::subsampling::bind_subsampling_module(m);
}
