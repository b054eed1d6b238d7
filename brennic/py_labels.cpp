#include "brennic/py_labels.hpp"

#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace py = pybind11;

namespace vanto::brennic {

void check_labels_array(const py::buffer_info& info, std::size_t coords_rows) {
    if (!(info.ndim == 1 || (info.ndim == 2 && info.shape[1] == 1))) {
        throw std::runtime_error("labels must be a (N,) or (N,1) int array");
    }
    if (static_cast<std::size_t>(info.shape[0]) != coords_rows) {
        throw std::runtime_error("labels length must match coords row count");
    }
}

namespace {

/// Labels held in a type wider than int32, narrowed after a range check: a value beyond the
/// range would otherwise wrap into another region's label or into "no region".
template <typename Wide>
std::vector<int32_t> narrowed_labels(const py::array& labels) {
    using WideArray = py::array_t<Wide, py::array::c_style | py::array::forcecast>;
    const WideArray wide = WideArray::ensure(labels);  // no copy for a contiguous array
    if (!wide) throw py::error_already_set();
    const Wide* data = wide.data();
    std::vector<int32_t> out(static_cast<std::size_t>(wide.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Wide v = data[i];
        bool in_range = v <= static_cast<Wide>(std::numeric_limits<int32_t>::max());
        if constexpr (std::is_signed_v<Wide>) {
            in_range = in_range && v >= std::numeric_limits<int32_t>::min();
        }
        if (!in_range) {
            throw std::runtime_error(
                "labels must lie in the int32 range [-2147483648, 2147483647], found " +
                std::to_string(v));
        }
        out[i] = static_cast<int32_t>(v);
    }
    return out;
}

}  // namespace

std::vector<int32_t> read_labels(const py::array& labels) {
    const py::dtype dtype = labels.dtype();
    if (dtype.kind() == 'i' && dtype.itemsize() > 4) return narrowed_labels<int64_t>(labels);
    if (dtype.kind() == 'u' && dtype.itemsize() >= 4) return narrowed_labels<uint64_t>(labels);
    using LabelArray = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;
    const LabelArray cast = LabelArray::ensure(labels);
    if (!cast) throw py::error_already_set();
    return std::vector<int32_t>(cast.data(), cast.data() + cast.size());
}

}  // namespace vanto::brennic
