/*
 * Reads merge settings from a Python dict through the shared field table.
 */
#include "brennic/read_settings.hpp"

#include "common/py_params.hpp"

namespace vanto::brennic {

MergeParams parse_merge_params(const pybind11::dict& params) {
    return read_record<kMergeParamsFields>({params, "params"});
}

}  // namespace vanto::brennic
