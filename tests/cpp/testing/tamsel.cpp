/*
 * Binds tamsel's settings reader for Python tests. The values view and the fields view both build
 * the same three groups, params, chunking and merge. In params the grow fields and the reassign
 * switches are merged into one dict. A third function returns the alpha read from a params dict.
 */
#include "tamsel/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"
#include "tests/cpp/testing/settings_view.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace vanto::testing {

void bind_tamsel(py::module_& m) {
    m.def(
        "tamsel_settings",
        [](const py::dict& params, const py::dict& chunking, const py::dict& merge) {
            const tamsel::SegmentationSettings s =
                tamsel::parse_segmentation_settings(params, chunking, merge);
            // The update call lets a reassign key overwrite a grow key of the same name.
            py::dict params_values = values_of<tamsel::kGrowParamsFields>(s.grow);
            params_values.attr("update")(values_of<tamsel::kReassignSwitchesFields>(s.reassign));
            return py::dict("params"_a = params_values,
                            "chunking"_a = values_of<tamsel::kChunkingSettingsFields>(s.chunking),
                            "merge"_a = values_of<tamsel::kMergeSettingsFields>(s.reconciliation));
        },
        py::arg("params") = py::dict(), py::arg("chunking") = py::dict(),
        py::arg("merge") = py::dict());
    m.def("tamsel_settings_fields", [] {
        py::dict params = fields_of<tamsel::kGrowParamsFields>();
        params.attr("update")(fields_of<tamsel::kReassignSwitchesFields>());
        return py::dict("params"_a = params,
                        "chunking"_a = fields_of<tamsel::kChunkingSettingsFields>(),
                        "merge"_a = fields_of<tamsel::kMergeSettingsFields>());
    });
    m.def(
        "tamsel_alpha_radians",
        [](const py::dict& params) { return tamsel::parse_grow_params(params).alpha; },
        py::arg("params"));
}

}  // namespace vanto::testing
