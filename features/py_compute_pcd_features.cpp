/*
 * Validates the arguments for pcd_features while the interpreter lock is held and allocates zeroed
 * output arrays. It then releases the lock for the progress reset and the computation, and returns
 * both arrays as a tuple.
 */
#include "features/py_compute_pcd_features.hpp"

#include <pybind11/numpy.h>

#include "common/team_size.hpp"
#include "features/pcd_features.hpp"
#include "features/py_arguments.hpp"

namespace py = pybind11;

namespace vanto::features {

py::tuple compute_pcd_features_impl(float radius, float voxel_size,
                                    const PointArray& positive_coords,
                                    const VoxelHashIndex* voxel_hash, ProgressState* progress) {
    // A None index throws before any array is requested.
    const VoxelHashIndex& index = voxel_hash_argument(voxel_hash);
    const py::buffer_info info = positive_coords.request();
    const uint32_t n = positive_coords_rows(info);
    check_index_fits(index, n);
    check_voxel_size(index, voxel_size);
    const ProgressBorrow borrow(progress);
    // The arrays are zero-filled so that rows skipped after a cancel read as zeros.
    py::array_t<float> eigenvalues = zero_rows(n);
    py::array_t<float> normals = zero_rows(n);
    const FeatureArrays out{eigenvalues.mutable_data(), normals.mutable_data()};
    {
        const py::gil_scoped_release release;
        // The reset comes right before the computation that counts into it, with the lock already
        // released.
        if (progress != nullptr) progress->reset(n);
        pcd_features(radius, voxel_size, static_cast<const float*>(info.ptr), n, index, out,
                     progress, omp_team_size());
    }
    return py::make_tuple(eigenvalues, normals);
}

}  // namespace vanto::features
