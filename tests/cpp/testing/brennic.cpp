/*
 * Registers the values view and the fields view of brennic's merge parameter reader for Python
 * tests.
 */
#include "brennic/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"
#include "tests/cpp/testing/settings_view.hpp"

namespace py = pybind11;

namespace vanto::testing {

void bind_brennic(py::module_& m) {
    // The view names are brennic_merge_params and brennic_settings_fields.
    def_params_views<brennic::kMergeParamsFields>(
        m, "brennic_merge_params", "brennic_settings_fields", brennic::parse_merge_params);
}

}  // namespace vanto::testing
