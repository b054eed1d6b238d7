/*
 * Python entry points for indexing, single-point radius queries and per-point eigen features, each
 * using this file's local argument checks. Every function reads positive_coords through its buffer
 * and checks shape, index and voxel size under the interpreter lock. It releases the lock only for
 * the native work and builds the numpy result once the lock is held again. The index check here
 * refuses only an index with more points than the array has rows.
 */
#include "features/py_features.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/pcd_features.hpp"
#include "features/radius_query.hpp"

namespace py = pybind11;

namespace vanto::features {
namespace {

constexpr const char* kCoordsName = "positive_coords";

/// Checks `positive_coords` and returns its row count.
uint32_t coords_rows(const py::buffer_info& info) {
    // shape[0] is read only after the (N,3) check, and the count check keeps N within 32-bit ids
    // before the narrowing cast.
    check_points_array(info, kCoordsName);
    const auto rows = static_cast<std::size_t>(info.shape[0]);
    check_point_count(rows, kCoordsName);
    return static_cast<uint32_t>(rows);
}

/// Queries read the rows that the index names, so the array must hold all of them.
void check_index_fits(const VoxelHashIndex& index, uint32_t rows) {
    // An index of more points than rows would make queries read past the array; e.g. 10 indexed
    // points over 8 rows throws.
    if (index.num_points() > rows) {
        throw std::runtime_error("voxel_hash indexes " + std::to_string(index.num_points()) +
                                 " points but positive_coords has only " + std::to_string(rows) +
                                 " rows");
    }
}

/// A query with cells of another size than the index's would silently miss neighbours, so it is
/// refused. A voxel size that is not positive (or NaN), or an index without cells, finds nothing
/// whatever the sizes.
void check_voxel_size(const VoxelHashIndex& index, float voxel_size) {
    // NaN fails voxel_size > 0, so it returns here as well.
    if (!(voxel_size > 0.f) || index.num_cells() == 0 || index.has_voxel_size(voxel_size)) return;
    std::ostringstream message;
    message << "voxel_size " << voxel_size << " does not match voxel_hash, which was built with "
            << "inv_s " << index.inv_s() << " (voxel size "
            << 1.0 / static_cast<double>(index.inv_s()) << ")";
    throw std::runtime_error(message.str());
}

/// A new zero-filled C-ordered (n,3) float32 array.
py::array_t<float> zero_rows(uint32_t n) {
    // This goes through the interpreter, so it needs the lock; callers allocate before releasing
    // it.
    return py::module_::import("numpy")
        .attr("zeros")(py::make_tuple(n, 3), py::dtype::of<float>())
        .cast<py::array_t<float>>();
}

}  // namespace

VoxelHashIndex compute_voxel_hash_impl(const PointArray& positive_coords, float inv_s) {
    const py::buffer_info info = positive_coords.request();
    const uint32_t n = coords_rows(info);
    // The lock is released only after the buffer has been requested and checked, since the build
    // reads only the raw rows.
    const py::gil_scoped_release release;
    return build_voxel_index(static_cast<const float*>(info.ptr), n, inv_s);
}

py::array_t<uint32_t> get_neighbor_inds_radius_impl(float radius, const PointArray& query,
                                                    float voxel_size,
                                                    const VoxelHashIndex* voxel_hash,
                                                    const PointArray& positive_coords) {
    // A missing index is refused before the query or coordinate arrays are requested.
    if (voxel_hash == nullptr) throw std::runtime_error("");
    const py::buffer_info q = query.request();
    // Exactly three values are accepted, flat (3,) or as one row (1,3); e.g. shapes (2,3) or (3,1)
    // throw.
    const bool point_shaped =
        (q.ndim == 1 && q.shape[0] == 3) || (q.ndim == 2 && q.shape[0] == 1 && q.shape[1] == 3);
    if (!point_shaped) throw std::runtime_error("query must be a (3,) or (1,3) float array");
    // Only the first three floats are read, as x, y, z.
    const auto* qp = static_cast<const float*>(q.ptr);
    const py::buffer_info info = positive_coords.request();
    check_index_fits(*voxel_hash, coords_rows(info));
    check_voxel_size(*voxel_hash, voxel_size);

    std::vector<uint32_t> found;
    {
        // The search runs without the lock; found is filled here and copied into numpy after the
        // lock is held again.
        const py::gil_scoped_release release;
        found = radius_neighbors(radius, qp[0], qp[1], qp[2], voxel_size, *voxel_hash,
                                 static_cast<const float*>(info.ptr));
    }
    // The array is created after the lock returns, as it is a Python object.
    py::array_t<uint32_t> result(static_cast<py::ssize_t>(found.size()));
    std::copy(found.begin(), found.end(), result.mutable_data());
    return result;
}

py::tuple compute_pcd_features_impl(const PointArray& positive_coords,
                                    const VoxelHashIndex& voxel_hash, float radius,
                                    float voxel_size, ProgressState* progress) {
    const py::buffer_info info = positive_coords.request();
    const uint32_t n = coords_rows(info);
    check_index_fits(voxel_hash, n);
    check_voxel_size(voxel_hash, voxel_size);
    // The arrays are zero-filled so that points skipped after a cancel keep zero rows.
    py::array_t<float> eigenvalues = zero_rows(n);
    py::array_t<float> normals = zero_rows(n);
    float* const values_out = eigenvalues.mutable_data();
    float* const normals_out = normals.mutable_data();
    {
        const py::gil_scoped_release release;
        // The reset happens just before the computation that counts into it.
        if (progress != nullptr) progress->reset(n);
        pcd_features(radius, voxel_size, static_cast<const float*>(info.ptr), n, voxel_hash,
                     values_out, normals_out, progress);
    }
    return py::make_tuple(eigenvalues, normals);
}

}  // namespace vanto::features
