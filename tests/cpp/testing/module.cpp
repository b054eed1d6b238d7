// Test-only extension module: internal helpers that take Python objects, bound for pytest. It
// lives in the test build tree and is never installed.
#include "tests/cpp/testing/bindings.hpp"

PYBIND11_MODULE(_vanto_testing, m, pybind11::multiple_interpreters::not_supported()) {
    vanto::testing::bind_common(m);
    vanto::testing::bind_tamsel(m);
    vanto::testing::bind_tamsel_estimate(m);
    vanto::testing::bind_brennic(m);
    vanto::testing::bind_pellor(m);
    vanto::testing::bind_features(m);
}
