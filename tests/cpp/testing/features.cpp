/*
 * Binds voxel_cells, which builds features' voxel hash index over an (N, 3) float array with a
 * given inverse cell size and hands each cell's ids back to Python. pybind11/stl.h lets the id
 * vectors turn into Python lists.
 */
#include <pybind11/stl.h>

#include "common/py_points.hpp"
#include "common/team_size.hpp"
#include "features/voxel_hash_index.hpp"
#include "tests/cpp/testing/bindings.hpp"

namespace py = pybind11;

namespace vanto::testing {

void bind_features(py::module_& m) {
    // The cells of the index built over `positive_coords`: {(x, y, z): [ids]} in cell order.
    m.def(
        "voxel_cells",
        [](const PointArray& positive_coords, float inv_s) {
            // The buffer is checked as a points array before its raw pointer is used, with
            // "positive_coords" as the name in any error.
            const py::buffer_info info = positive_coords.request();
            check_points_array(info, "positive_coords");
            // The row count is narrowed to uint32_t, and the team size comes from omp_team_size.
            const features::VoxelHashIndex index = features::build_voxel_index(
                static_cast<const float*>(info.ptr), static_cast<uint32_t>(info.shape[0]), inv_s,
                omp_team_size());
            py::dict cells;
            for (uint32_t c = 0; c < index.num_cells(); ++c) {
                const CellKey& k = index.key(c);
                const features::VoxelHashIndex::Span span = index.span(c);
                // Cell c owns the ids in [span.begin, span.end); Python dicts keep insertion
                // order, so the keys follow cell order.
                cells[py::make_tuple(k.x, k.y, k.z)] = std::vector<uint32_t>(
                    index.ids().begin() + span.begin, index.ids().begin() + span.end);
            }
            return cells;
        },
        py::arg("positive_coords"), py::arg("inv_s"));
}

}  // namespace vanto::testing
