// Python bindings of the point cloud feature module.
#include <pybind11/pybind11.h>

#include "common/py_progress.hpp"
#include "features/progress_state.hpp"
#include "features/py_compute_pcd_features.hpp"
#include "features/py_compute_voxel_hash.hpp"
#include "features/py_get_neighbor_inds_radius.hpp"
#include "features/voxel_hash_index.hpp"

namespace py = pybind11;

namespace vanto::features {
namespace {

void bind_features_module(py::module_& m) {
    m.doc() = "Point cloud feature utilities";

    // Exposed to Python as "VoxelHash", default-constructible, with len() giving the index's
    // number of cells.
    py::class_<VoxelHashIndex>(m, "VoxelHash")
        .def(py::init<>())
        .def("__len__", &VoxelHashIndex::num_cells);

    // The module's "Progress" name is bound to the class object that bind_progress_class returns
    // for ProgressState, registered under the name "_FeaturesProgress".
    m.attr("Progress") = bind_progress_class<ProgressState>(m, "_FeaturesProgress");

    m.def("voxel_key", &voxel_key, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("inv_s"));
    m.def("compute_voxel_hash", &compute_voxel_hash_impl, py::arg("positive_coords"),
          py::arg("inv_s"));
    // pybind11 gives these names to the function's parameters in order, so changing the order of
    // the parameters of get_neighbor_inds_radius_impl also needs this list reordered.
    m.def("get_neighbor_inds_radius", &get_neighbor_inds_radius_impl, py::arg("radius"),
          py::arg("query"), py::arg("voxel_size"), py::arg("voxel_hash"),
          py::arg("positive_coords"));
    // Progress defaults to None, so Python callers may leave it out.
    m.def("compute_pcd_features", &compute_pcd_features_impl, py::arg("radius"),
          py::arg("voxel_size"), py::arg("positive_coords"), py::arg("voxel_hash"),
          py::arg("progress") = py::none());
}

}  // namespace
}  // namespace vanto::features

// The module refuses to load in more than one interpreter of a process.
PYBIND11_MODULE(features, m, py::multiple_interpreters::not_supported()) {
    vanto::features::bind_features_module(m);
}
