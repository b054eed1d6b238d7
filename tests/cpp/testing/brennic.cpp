#include "brennic/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"
#include "tests/cpp/testing/settings_view.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace vanto::testing {

void bind_brennic(py::module_& m) {
    m.def(
        "brennic_merge_params",
        [](const py::dict& params) {
            return values_of(brennic::parse_merge_params(params), brennic::kMergeParamsFields);
        },
        py::arg("params"));
    m.def("brennic_settings_fields",
          [] { return py::dict("params"_a = fields_of(brennic::kMergeParamsFields)); });
}

}  // namespace vanto::testing
