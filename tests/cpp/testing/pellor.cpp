/*
 * Registers the values view and the fields view of pellor's RANSAC parameter reader for Python
 * tests.
 */
#include "pellor/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"
#include "tests/cpp/testing/settings_view.hpp"

namespace py = pybind11;

namespace vanto::testing {

void bind_pellor(py::module_& m) {
    // The values view is named pellor_settings, and the fields view is pellor_settings_fields.
    def_params_views<pellor::kRansacParamsFields>(m, "pellor_settings", "pellor_settings_fields",
                                                  pellor::parse_ransac_params);
}

}  // namespace vanto::testing
