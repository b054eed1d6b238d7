/*
 * Turns numpy (N,3) arrays into the point and normal vectors of a PointCloud. Each copy first
 * checks the shape and then the row count, and only after that reads the data. resolve_normal_mode
 * chooses between computed normals and normals passed in by the caller, and loads the latter only
 * after matching their row count to the coordinates.
 */
#include "common/py_points.hpp"

#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace py = pybind11;

namespace vanto {
namespace {

// The array is C-contiguous float32, so row i is the three floats from data[3*i] onward; for
// example, row 2 reads data[6], data[7] and data[8]. The resize replaces whatever `out` held
// before.
void copy_rows(const PointArray& array, const char* name, std::vector<Point3f>& out) {
    const py::buffer_info info = array.request();
    check_points_array(info, name);
    const auto rows = static_cast<std::size_t>(info.shape[0]);
    check_point_count(rows, name);
    const auto* data = static_cast<const float*>(info.ptr);
    out.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        out[i] = Point3f{data[3 * i], data[3 * i + 1], data[3 * i + 2]};
    }
}

}  // namespace

void check_points_array(const py::buffer_info& info, const char* name) {
    if (info.ndim != 2 || info.shape[1] != 3) {
        throw std::runtime_error(std::string(name) + " must be a (N,3) float array");
    }
}

void check_point_count(std::size_t rows, const char* name) {
    // This is the largest signed 32-bit value, 2147483647, so every row index fits a 32-bit id.
    constexpr auto max_points = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    if (rows > max_points) {
        throw std::runtime_error(std::string(name) + " has " + std::to_string(rows) +
                                 " rows, more than the 2147483647 points supported");
    }
}

void load_points(const PointArray& coords, PointCloud& cloud) {
    copy_rows(coords, "coords", cloud.points);
}

void load_normals(const PointArray& normals, PointCloud& cloud) {
    copy_rows(normals, "normals", cloud.normals);
}

bool resolve_normal_mode(const std::string& normal_mode, const py::object& normals,
                         std::size_t coords_rows, PointCloud& cloud,
                         const char* provided_log_line) {
    // "compute" returns before anything is logged. Both names for provided normals share the path
    // below, and any other string throws.
    if (normal_mode != "use_provided" && normal_mode != "use_existing") {
        if (normal_mode == "compute") return true;
        throw std::runtime_error("normal_mode must be 'compute' or 'use_provided'");
    }
    if (provided_log_line != nullptr) std::cout << provided_log_line << std::endl;
    if (normals.is_none()) {
        throw std::runtime_error("normal_mode='use_provided' requires normals");
    }
    // The constructor raises numpy's own error when the object cannot be converted.
    const PointArray array(normals);
    const py::buffer_info info = array.request();
    check_points_array(info, "normals");
    // The row match is checked only here, since load_normals itself checks just the shape and the
    // limit.
    if (static_cast<std::size_t>(info.shape[0]) != coords_rows) {
        throw std::runtime_error("normals must have the same number of rows as coords");
    }
    load_normals(array, cloud);
    return false;
}

}  // namespace vanto
