// Test-only bindings of internal helpers that take Python objects.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "common/py_points.hpp"
#include "tamsel/read_settings.hpp"

namespace py = pybind11;

namespace vanto {
namespace {

// Copies the points row-major into a new (N, 3) float32 array.
py::array_t<float> points_array(const std::vector<Point3f>& points) {
    py::array_t<float> out({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
    float* data = out.mutable_data();
    for (std::size_t i = 0; i < points.size(); ++i) {
        data[3 * i] = points[i].x;
        data[3 * i + 1] = points[i].y;
        data[3 * i + 2] = points[i].z;
    }
    return out;
}

// Copies each GrowParams member under a key of the same name; a new member shows up in Python only
// once a line is added here.
py::dict grow_params_dict(const tamsel::GrowParams& p) {
    py::dict d;
    d["epsilon"] = p.epsilon;
    d["refit_multiplier"] = p.refit_multiplier;
    d["epsilon_multiplier"] = p.epsilon_multiplier;
    d["epsilon_multiplier_average"] = p.epsilon_multiplier_average;
    d["search_radius_approx"] = p.search_radius_approx;
    d["tau"] = p.tau;
    d["first_refit"] = p.first_refit;
    d["alpha"] = p.alpha;
    d["confidence"] = p.confidence;
    d["max_dist_from_cent"] = p.max_dist_from_cent;
    d["oriented_normals"] = p.oriented_normals;
    d["verbose"] = p.verbose;
    d["perform_cca"] = p.perform_cca;
    d["enable_seed_gating"] = p.enable_seed_gating;
    d["seed_min_neighbors"] = p.seed_min_neighbors;
    d["seed_planarity_min"] = p.seed_planarity_min;
    d["seed_scattering_max"] = p.seed_scattering_max;
    d["failrate_window"] = p.failrate_window;
    d["failrate_threshold"] = p.failrate_threshold;
    return d;
}

// mode is passed as bytes to show the text exactly as read, and the reassign switches sit at the
// top level rather than inside params.
py::dict segmentation_settings_dict(const tamsel::SegmentationSettings& s) {
    py::dict chunking;
    chunking["enabled"] = s.chunking.enabled;
    chunking["mode"] = py::bytes(s.chunking.mode);
    chunking["target_points_per_chunk"] = s.chunking.target_points_per_chunk;
    chunking["chunk_x"] = s.chunking.chunk_x;
    chunking["chunk_y"] = s.chunking.chunk_y;
    chunking["chunk_z"] = s.chunking.chunk_z;
    chunking["overlap_factor"] = s.chunking.overlap_factor;
    py::dict merge;
    merge["enabled"] = s.merge.enabled;
    merge["angle_deg"] = s.merge.angle_deg;
    merge["distance_factor"] = s.merge.distance_factor;
    py::dict d;
    d["params"] = grow_params_dict(s.grow);
    d["chunking"] = chunking;
    d["merge"] = merge;
    d["local_reassign_enabled"] = s.reassign.local_enabled;
    d["global_reassign_enabled"] = s.reassign.global_enabled;
    return d;
}

}  // namespace
}  // namespace vanto

// Declares that the module cannot be loaded into several interpreters at once.
PYBIND11_MODULE(_vanto_testing, m, py::multiple_interpreters::not_supported()) {
    using namespace vanto;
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
            // The returned tuple holds the compute flag and the cloud's normals after
            // resolve_normal_mode.
            const bool compute = resolve_normal_mode(mode, normals, rows, cloud, "[test] provided");
            return py::make_tuple(compute, points_array(cloud.normals));
        },
        py::arg("normal_mode"), py::arg("normals"), py::arg("coords_rows"));
    m.def(
        "tamsel_settings",
        [](const py::dict& params, const py::dict& chunking, const py::dict& merge) {
            // Any of the three dicts may be left out; each defaults to empty.
            return segmentation_settings_dict(
                tamsel::read_segmentation_settings(params, chunking, merge));
        },
        py::arg("params") = py::dict(), py::arg("chunking") = py::dict(),
        py::arg("merge") = py::dict());
}
