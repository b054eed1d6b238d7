/*
 * Answers a radius query for one point from Python. The index argument, the query's shape and
 * positive_coords are checked against the index under the interpreter lock. radius_neighbors then
 * runs without the lock, and the found ids are returned as a new uint32 array.
 */
#include "features/py_get_neighbor_inds_radius.hpp"

#include <stdexcept>
#include <vector>

#include "common/py_arrays.hpp"
#include "features/py_arguments.hpp"
#include "features/radius_query.hpp"

namespace py = pybind11;

namespace vanto::features {

py::array_t<uint32_t> get_neighbor_inds_radius_impl(float radius, const PointArray& query,
                                                    float voxel_size,
                                                    const VoxelHashIndex* voxel_hash,
                                                    const PointArray& positive_coords) {
    // A None index throws before either array is requested.
    const VoxelHashIndex& index = voxel_hash_argument(voxel_hash);
    const py::buffer_info q = query.request();
    // Exactly three floats are accepted, (3,) or (1,3); e.g. a (2,3) query throws.
    const bool point_shaped =
        (q.ndim == 1 && q.shape[0] == 3) || (q.ndim == 2 && q.shape[0] == 1 && q.shape[1] == 3);
    if (!point_shaped) throw std::runtime_error("query must be a (3,) or (1,3) float array");
    const auto* qp = static_cast<const float*>(q.ptr);
    const py::buffer_info info = positive_coords.request();
    check_index_fits(index, positive_coords_rows(info));
    check_voxel_size(index, voxel_size);

    std::vector<uint32_t> found;
    {
        // The lock is released only around the search; new_array runs after it is held again, as
        // it creates a Python object.
        const py::gil_scoped_release release;
        found = radius_neighbors(radius, qp[0], qp[1], qp[2], voxel_size, index,
                                 static_cast<const float*>(info.ptr));
    }
    return new_array<uint32_t>(found);
}

}  // namespace vanto::features
