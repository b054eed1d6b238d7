/*
 * Converts point vectors into NumPy arrays and binds two point-loading helpers for Python tests,
 * each working on a fresh PointCloud.
 */
#include <string>

#include "common/py_points.hpp"
#include "tests/cpp/testing/bindings.hpp"

namespace py = pybind11;

namespace vanto::testing {

py::array_t<float> points_array(const std::vector<Point3f>& points) {
    // The array's default layout is row-major, so coordinate c of point i sits at 3 * i + c; an
    // empty vector gives a (0, 3) array.
    py::array_t<float> out({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
    float* data = out.mutable_data();
    for (std::size_t i = 0; i < points.size(); ++i) {
        data[3 * i] = points[i].x;
        data[3 * i + 1] = points[i].y;
        data[3 * i + 2] = points[i].z;
    }
    return out;
}

// load_points returns the cloud's points after load_points has read coords, so tests see exactly
// what was stored.
void bind_common(py::module_& m) {
    m.def(
        "load_points",
        [](const PointArray& coords) {
            PointCloud cloud;
            load_points(coords, cloud);
            return points_array(cloud.points);
        },
        py::arg("coords"));
    m.def(
        "resolve_normal_mode",
        [](const std::string& mode, const py::object& normals, std::size_t rows) {
            PointCloud cloud;
            // The returned tuple holds the compute flag and whatever normals resolve_normal_mode
            // put into the cloud, with "[test] provided" passed as the label.
            const bool compute = resolve_normal_mode(mode, normals, rows, cloud, "[test] provided");
            return py::make_tuple(compute, points_array(cloud.normals));
        },
        py::arg("normal_mode"), py::arg("normals"), py::arg("coords_rows"));
}

}  // namespace vanto::testing
