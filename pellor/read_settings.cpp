/*
 * Reads the plane-search settings from a Python dict through the shared field table.
 */
#include "pellor/read_settings.hpp"

#include "common/py_params.hpp"

namespace vanto::pellor {

RansacParams parse_ransac_params(const pybind11::dict& params) {
    return read_record<kRansacParamsFields>({params, "params"});
}

}  // namespace vanto::pellor
