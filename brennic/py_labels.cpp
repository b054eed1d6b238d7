#include "brennic/py_labels.hpp"

#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace py = pybind11;

namespace vanto::brennic {

py::array labels_argument(py::handle src) {
    py::array labels = py::array::ensure(src);
    if (!labels) return labels;
    const char kind = labels.dtype().kind();
    if (kind == 'i' || kind == 'u' || kind == 'b' || kind == 'f') return labels;
    // numpy casts these to int32 without a range check and without meaning: an imaginary part
    // is dropped, a complex NaN becomes "no region" and NaT region 0.
    if (kind == 'c' || kind == 'M' || kind == 'm') {
        throw py::type_error("labels must be an integer, bool or float array, found dtype " +
                             py::str(labels.dtype()).cast<std::string>());
    }
    return LabelArray::ensure(labels);
}

void check_labels_array(const py::buffer_info& info, std::size_t coords_rows) {
    if (!(info.ndim == 1 || (info.ndim == 2 && info.shape[1] == 1))) {
        throw std::runtime_error("labels must be a (N,) or (N,1) int array");
    }
    if (static_cast<std::size_t>(info.shape[0]) != coords_rows) {
        throw std::runtime_error("labels length must match coords row count");
    }
}

namespace {

// Whether `v` becomes a label without leaving the int32 range; a float is truncated toward zero,
// and NaN fails both comparisons.
template <typename Wide>
bool fits_int32(Wide v) {
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    if constexpr (std::is_floating_point_v<Wide>) {
        return v > lowest - 1.0 && v < highest + 1.0;
    } else if constexpr (std::is_signed_v<Wide>) {
        return v >= lowest && v <= highest;
    } else {
        return v <= static_cast<Wide>(highest);
    }
}

// `v` as Python prints it: 4294967296, nan, inf, 3000000000.0.
template <typename Wide>
std::string label_text(Wide v) {
    if constexpr (std::is_floating_point_v<Wide>) {
        return py::repr(py::float_(static_cast<double>(v)));
    } else {
        return std::to_string(v);
    }
}

/// Labels held in a type wider than int32 or in floats, narrowed after a range check: a value
/// beyond the range would otherwise wrap into another region's label or into "no region".
template <typename Wide>
std::vector<int32_t> narrowed_labels(const py::array& labels) {
    using WideArray = py::array_t<Wide, py::array::c_style | py::array::forcecast>;
    const WideArray wide(labels);  // no copy for a contiguous array
    const Wide* data = wide.data();
    std::vector<int32_t> out(static_cast<std::size_t>(wide.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Wide v = data[i];
        if (!fits_int32(v)) {
            throw std::runtime_error(
                "labels must lie in the int32 range [-2147483648, 2147483647], found " +
                label_text(v));
        }
        out[i] = static_cast<int32_t>(v);
    }
    return out;
}

}  // namespace

std::vector<int32_t> read_labels(const py::array& labels) {
    const py::dtype dtype = labels.dtype();
    const char kind = dtype.kind();
    if (kind == 'i' && dtype.itemsize() > 4) return narrowed_labels<int64_t>(labels);
    if (kind == 'u' && dtype.itemsize() >= 4) return narrowed_labels<uint64_t>(labels);
    if (kind == 'f' && dtype.itemsize() == 4) return narrowed_labels<float>(labels);
    if (kind == 'f') return narrowed_labels<double>(labels);
    const LabelArray cast(labels);
    return std::vector<int32_t>(cast.data(), cast.data() + cast.size());
}

}  // namespace vanto::brennic
