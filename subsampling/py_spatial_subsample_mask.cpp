/*
 * Checks a Python point array, thins its raw float rows with the interpreter lock released, and
 * returns the flags as a new bool array.
 */
#include "subsampling/py_spatial_subsample_mask.hpp"

#include <cstdint>
#include <vector>

#include "common/py_arrays.hpp"
#include "subsampling/keep_mask.hpp"

namespace py = pybind11;

namespace vanto::subsampling {

py::array_t<bool> spatial_subsample_mask_impl(const PointArray& coords, float min_distance) {
    const py::buffer_info info = coords.request();
    check_points_array(info, "coords");
    const auto n = static_cast<std::size_t>(info.shape[0]);
    check_point_count(n, "coords");
    std::vector<uint8_t> keep;
    {
        // The lock is taken back at the end of this block, before new_array builds the Python
        // result.
        py::gil_scoped_release release;
        keep = subsample_keep_flags(static_cast<const float*>(info.ptr), n, min_distance);
    }
    return new_array<bool>(keep);
}

}  // namespace vanto::subsampling
