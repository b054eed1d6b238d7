/*
 * Argument checks shared by the Python entry points: each either returns a checked value or throws
 * a runtime error. Callers run them before releasing the interpreter lock, and run the index
 * checks after positive_coords_rows, so the row count they compare has already passed the shape
 * and point-count checks.
 */
#include "features/py_arguments.hpp"

#include <sstream>
#include <stdexcept>
#include <string>

#include "common/py_points.hpp"

namespace py = pybind11;

namespace vanto::features {
namespace {

constexpr const char* kCoordsName = "positive_coords";

}  // namespace

const VoxelHashIndex& voxel_hash_argument(const VoxelHashIndex* voxel_hash) {
    if (voxel_hash == nullptr) throw std::runtime_error("");
    return *voxel_hash;
}

uint32_t positive_coords_rows(const py::buffer_info& info) {
    // The shape check comes first, so shape[0] is read only once the array is known to be (N,3).
    check_points_array(info, kCoordsName);
    const auto rows = static_cast<std::size_t>(info.shape[0]);
    check_point_count(rows, kCoordsName);
    return static_cast<uint32_t>(rows);
}

void check_index_fits(const VoxelHashIndex& index, uint32_t rows) {
    // An index of more points than rows would make queries read past the array; e.g. 10 indexed
    // points over 8 rows throws here.
    if (index.num_points() > rows) {
        throw std::runtime_error("voxel_hash indexes " + std::to_string(index.num_points()) +
                                 " points but positive_coords has only " + std::to_string(rows) +
                                 " rows");
    }
    // Rows past num_points could never be found, so a shorter index is refused; an index without
    // cells passes either way.
    if (index.num_cells() != 0 && index.num_points() < rows) {
        VoxelHashIndex::throw_built_from_other_points();
    }
}

void check_voxel_size(const VoxelHashIndex& index, float voxel_size) {
    // A NaN voxel size fails voxel_size > 0 and so returns here.
    if (!(voxel_size > 0.f) || index.num_cells() == 0 || index.has_voxel_size(voxel_size)) return;
    std::ostringstream message;
    message << "voxel_size " << voxel_size << " does not match voxel_hash, which was built with "
            << "inv_s " << index.inv_s() << " (voxel size "
            << 1.0 / static_cast<double>(index.inv_s()) << ")";
    throw std::runtime_error(message.str());
}

py::array_t<float> zero_rows(uint32_t n) {
    return py::module_::import("numpy")
        .attr("zeros")(py::make_tuple(n, 3), py::dtype::of<float>())
        .cast<py::array_t<float>>();
}

}  // namespace vanto::features
