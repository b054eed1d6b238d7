#include "pellor/read_settings.hpp"
#include "tests/cpp/testing/bindings.hpp"
#include "tests/cpp/testing/settings_view.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace vanto::testing {

void bind_pellor(py::module_& m) {
    m.def(
        "pellor_settings",
        [](const py::dict& params) {
            return values_of(pellor::parse_ransac_params(params), pellor::kRansacParamsFields);
        },
        py::arg("params"));
    m.def("pellor_settings_fields",
          [] { return py::dict("params"_a = fields_of(pellor::kRansacParamsFields)); });
}

}  // namespace vanto::testing
