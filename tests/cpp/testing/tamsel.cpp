#include "tamsel/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"

namespace py = pybind11;

namespace vanto::testing {
namespace {

using tamsel::GrowParams;
using tamsel::SegmentationSettings;

py::dict grow_params_dict(const GrowParams& p) {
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

py::dict segmentation_settings_dict(const SegmentationSettings& s) {
    py::dict chunking;
    chunking["enabled"] = s.chunking.enabled;
    chunking["mode"] = py::bytes(s.chunking.mode);
    chunking["target_points_per_chunk"] = s.chunking.target_points_per_chunk;
    chunking["chunk_x"] = s.chunking.chunk_x;
    chunking["chunk_y"] = s.chunking.chunk_y;
    chunking["chunk_z"] = s.chunking.chunk_z;
    chunking["overlap_factor"] = s.chunking.overlap_factor;
    py::dict merge;
    merge["enabled"] = s.reconciliation.enabled;
    merge["angle_deg"] = s.reconciliation.angle_deg;
    merge["distance_factor"] = s.reconciliation.distance_factor;
    py::dict d;
    d["params"] = grow_params_dict(s.grow);
    d["chunking"] = chunking;
    d["merge"] = merge;
    d["local_reassign_enabled"] = s.reassign.local_enabled;
    d["global_reassign_enabled"] = s.reassign.global_enabled;
    return d;
}

}  // namespace

void bind_tamsel(py::module_& m) {
    m.def(
        "tamsel_settings",
        [](const py::dict& params, const py::dict& chunking, const py::dict& merge) {
            return segmentation_settings_dict(
                tamsel::parse_segmentation_settings(params, chunking, merge));
        },
        py::arg("params") = py::dict(), py::arg("chunking") = py::dict(),
        py::arg("merge") = py::dict());
}

}  // namespace vanto::testing
