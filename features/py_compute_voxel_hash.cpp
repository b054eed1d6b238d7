/*
 * Builds a VoxelHashIndex from an (N,3) coordinate array. The shape is checked under the
 * interpreter lock, then the lock is released for the build, which runs inside allocating for
 * kVoxelIndex with the row count n.
 */
#include "features/py_compute_voxel_hash.hpp"

#include "common/out_of_memory.hpp"
#include "common/team_size.hpp"
#include "features/py_arguments.hpp"

namespace py = pybind11;

namespace vanto::features {

VoxelHashIndex compute_voxel_hash_impl(const PointArray& positive_coords, float inv_s) {
    const py::buffer_info info = positive_coords.request();
    const uint32_t n = positive_coords_rows(info);
    const py::gil_scoped_release release;
    return allocating(kVoxelIndex, n, [&] {
        return build_voxel_index(static_cast<const float*>(info.ptr), n, inv_s, omp_team_size());
    });
}

}  // namespace vanto::features
